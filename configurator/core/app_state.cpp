#include "app_state.h"

#include "app_windows.h"

const char* const kAppTitle = "Pinloom (v0.9.33)";

AppState& app()
{
    static AppState state;
    return state;
}

void reset_app_state()
{
    app() = AppState();
    forget_user_places();
}
