#include "console_and_arguments.h"
#include "engine.h"
#include "engine_host_window.h"

#include <windows.h>
#include <objbase.h>

#include <cstdlib>
#include <memory>

using namespace orvanto::win32;

int APIENTRY wWinMain(HINSTANCE, HINSTANCE, wchar_t *, int)
{
    std::unique_ptr<Engine> engine = CreateEngine();

    // Diagnostics go to the console the program was started from; under a debugger without one,
    // to a console of its own; otherwise nowhere.
    if (!AttachConsole(ATTACH_PARENT_PROCESS) && IsDebuggerPresent())
        OpenDebugConsole(*engine);

    // Plugins that use COM (the shell, the file pickers) need a single-threaded apartment here.
    static_cast<void>(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));

    EngineProject project(L"data");
    project.entryArguments = CommandLineArgumentsUtf8();

    auto window = std::make_unique<EngineHostWindow>(*engine, project);
    if (!window->OpenWindow(L"orvanto", {10, 10}, {1280, 720})) {
        window.reset();
        return EXIT_FAILURE;
    }
    window->SetQuitWhenClosed(true);

    MSG message{};
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }

    // Ended by the engine (Qt.quit, a console's Ctrl+C) with the window still open: the engine
    // finishes its work before anything goes.
    if (EngineViewController *view = window->ViewController())
        view->FinishWork();
    CoUninitialize();
    window.reset();
    // 0 when the window was closed; the engine may end the program with a code of its own.
    return static_cast<int>(message.wParam);
}
