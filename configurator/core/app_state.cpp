/*
 * Holds the single AppState and resets it with remembered window places.
 */
#include "app_state.h"

#include "window_places.h"

const char* const kAppTitle = "Pinloom (v0.9.33)";

AppState& app()
{
    static AppState state;
    return state;
}

void reset_app_state()
{
    app() = AppState();
    forget_window_places();
}
