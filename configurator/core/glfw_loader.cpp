/*
 * Loads the GLFW shared library at run time and defines each GLFW function the program calls as a
 * forwarder into that library. glfw_load opens the library once and keeps its handle in
 * glfw_library. On its first call, each forwarder looks its own name up through resolve and keeps
 * the address in a function-local static, so later calls go straight through. glfw_load must have
 * succeeded before any forwarder runs, because resolve aborts the process when the handle is null
 * or the name is absent.
 */
#include "glfw_loader.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

#include <GLFW/glfw3.h>

// Handle from dlopen, null until a load succeeds. Nothing here closes it, so the addresses the
// forwarders keep stay usable for the rest of the process.
static void* glfw_library = nullptr;

// After a success, further calls reuse the handle; after a failure, each call tries dlopen again.
bool glfw_load(std::string* error)
{
    // RTLD_NOW binds all of the library's undefined symbols at load, so a missing dependency fails
    // here instead of at some later call. RTLD_LOCAL keeps its symbols from resolving references
    // of libraries loaded afterwards.
    if (!glfw_library) glfw_library = dlopen("libglfw.so.3", RTLD_NOW | RTLD_LOCAL);
    if (!glfw_library && error) {
        // dlerror gives the text of the last dynamic-loading failure, or null, which the fixed
        // message covers.
        const char* why = dlerror();
        *error = why ? why : "libglfw.so.3 could not be loaded";
    }
    return glfw_library != nullptr;
}

// The library's own function of that name; every GLFW call of the program
// comes after glfw_load, so a missing one is a broken installation.
template <class Fn>
static Fn resolve(const char* name)
{
    // dlsym on the library's handle searches that library and its dependencies, not this program,
    // so it finds GLFW's function rather than the forwarder of the same name. A null handle skips
    // the lookup and ends in the abort.
    void* f = glfw_library ? dlsym(glfw_library, name) : nullptr;
    if (!f) {
        fprintf(stderr, "pinloom: %s is missing from libglfw.so.3\n", name);
        // Returning null instead would leave the forwarder calling through a null pointer.
        abort();
    }
    // Fn is the pointer type of the header's declaration, so the forwarder calls with exactly that
    // signature.
    return reinterpret_cast<Fn>(f);
}

// Defines the GLFW function with the header's declaration; the compiler
// rejects a parameter list that differs from it.
#define GLFW_FORWARD(result, name, params, args)                          \
    extern "C" result name params                                         \
    {                                                                     \
        static const auto real = resolve<decltype(&name)>(#name);          \
        return real args;                                                 \
    }

// The window host.
GLFW_FORWARD(int, glfwInit, (void), ())
GLFW_FORWARD(void, glfwTerminate, (void), ())
GLFW_FORWARD(GLFWerrorfun, glfwSetErrorCallback, (GLFWerrorfun callback), (callback))
GLFW_FORWARD(void, glfwWindowHint, (int hint, int value), (hint, value))
GLFW_FORWARD(GLFWwindow*, glfwCreateWindow,
             (int width, int height, const char* title, GLFWmonitor* monitor, GLFWwindow* share),
             (width, height, title, monitor, share))
GLFW_FORWARD(void, glfwDestroyWindow, (GLFWwindow * window), (window))
GLFW_FORWARD(void, glfwMaximizeWindow, (GLFWwindow * window), (window))
GLFW_FORWARD(void, glfwMakeContextCurrent, (GLFWwindow * window), (window))
GLFW_FORWARD(void, glfwSwapInterval, (int interval), (interval))
GLFW_FORWARD(void, glfwSwapBuffers, (GLFWwindow * window), (window))
GLFW_FORWARD(void, glfwPollEvents, (void), ())
GLFW_FORWARD(void, glfwWaitEventsTimeout, (double timeout), (timeout))
GLFW_FORWARD(int, glfwWindowShouldClose, (GLFWwindow * window), (window))
GLFW_FORWARD(void, glfwSetWindowShouldClose, (GLFWwindow * window, int value), (window, value))
GLFW_FORWARD(void, glfwGetFramebufferSize, (GLFWwindow * window, int* width, int* height), (window, width, height))
GLFW_FORWARD(GLFWmonitor*, glfwGetPrimaryMonitor, (void), ())
GLFW_FORWARD(GLFWmonitor*, glfwGetWindowMonitor, (GLFWwindow * window), (window))
GLFW_FORWARD(void, glfwGetMonitorContentScale, (GLFWmonitor * monitor, float* xscale, float* yscale),
             (monitor, xscale, yscale))
GLFW_FORWARD(GLFWglproc, glfwGetProcAddress, (const char* procname), (procname))

// Dear ImGui's GLFW backend.
GLFW_FORWARD(double, glfwGetTime, (void), ())
GLFW_FORWARD(void, glfwGetWindowSize, (GLFWwindow * window, int* width, int* height), (window, width, height))
GLFW_FORWARD(int, glfwGetWindowAttrib, (GLFWwindow * window, int attrib), (window, attrib))
GLFW_FORWARD(int, glfwGetInputMode, (GLFWwindow * window, int mode), (window, mode))
GLFW_FORWARD(void, glfwSetInputMode, (GLFWwindow * window, int mode, int value), (window, mode, value))
GLFW_FORWARD(int, glfwGetMouseButton, (GLFWwindow * window, int button), (window, button))
GLFW_FORWARD(void, glfwGetCursorPos, (GLFWwindow * window, double* xpos, double* ypos), (window, xpos, ypos))
GLFW_FORWARD(void, glfwSetCursorPos, (GLFWwindow * window, double xpos, double ypos), (window, xpos, ypos))
GLFW_FORWARD(GLFWcursor*, glfwCreateStandardCursor, (int shape), (shape))
GLFW_FORWARD(void, glfwDestroyCursor, (GLFWcursor * cursor), (cursor))
GLFW_FORWARD(void, glfwSetCursor, (GLFWwindow * window, GLFWcursor* cursor), (window, cursor))
GLFW_FORWARD(const float*, glfwGetJoystickAxes, (int jid, int* count), (jid, count))
GLFW_FORWARD(const unsigned char*, glfwGetJoystickButtons, (int jid, int* count), (jid, count))
GLFW_FORWARD(void, glfwSetClipboardString, (GLFWwindow * window, const char* string), (window, string))
GLFW_FORWARD(const char*, glfwGetClipboardString, (GLFWwindow * window), (window))
GLFW_FORWARD(GLFWwindowfocusfun, glfwSetWindowFocusCallback, (GLFWwindow * window, GLFWwindowfocusfun callback),
             (window, callback))
GLFW_FORWARD(GLFWcursorenterfun, glfwSetCursorEnterCallback, (GLFWwindow * window, GLFWcursorenterfun callback),
             (window, callback))
GLFW_FORWARD(GLFWmousebuttonfun, glfwSetMouseButtonCallback, (GLFWwindow * window, GLFWmousebuttonfun callback),
             (window, callback))
GLFW_FORWARD(GLFWscrollfun, glfwSetScrollCallback, (GLFWwindow * window, GLFWscrollfun callback), (window, callback))
GLFW_FORWARD(GLFWkeyfun, glfwSetKeyCallback, (GLFWwindow * window, GLFWkeyfun callback), (window, callback))
GLFW_FORWARD(GLFWcharfun, glfwSetCharCallback, (GLFWwindow * window, GLFWcharfun callback), (window, callback))
GLFW_FORWARD(GLFWmonitorfun, glfwSetMonitorCallback, (GLFWmonitorfun callback), (callback))
