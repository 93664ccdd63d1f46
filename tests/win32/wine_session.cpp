// Brings up what every windowed program under wine shares before the first test runs, and holds it
// until its standard input closes (tools/windows-test.sh keeps it open for the whole run), so that
// the session never winds down and starts again between two test programs:
// - The desktop window, which wine's explorer.exe makes. A process that needs a desktop when there
//   is none starts explorer itself, waits at most 10 s for it and then makes a bare desktop of its
//   own, with no thread behind it, on which no window opens. Here explorer is started directly and
//   waited for as long as it takes; no test program ever starts it.
// - The RPC service, which COM starts on first use (explorer does as it starts, so do the shell
//   and the installer). A start that fails leaves explorer waiting 13 s for it before it settles.
// Prints "ready" once both are up and explorer is idle; otherwise exits with the reason.
#include <windows.h>

#include <cstdio>

namespace {

constexpr DWORD hangGuardMs = 300000;

bool g_serviceChanged = false;

void CALLBACK serviceChanged(void *)
{
    g_serviceChanged = true;
}

// Waits until the service runs, starting it when it is stopped. A start that outlasts
// services.exe's own wait is reported as failed although the service may still come up, so the
// state decides.
bool runRpcService()
{
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (!manager)
        return false;
    SC_HANDLE service = OpenServiceW(manager, L"RpcSs", SERVICE_START | SERVICE_QUERY_STATUS);
    bool running = false;
    int starts = 0;
    while (service && starts <= 5) {
        SERVICE_STATUS_PROCESS status{};
        DWORD size = 0;
        if (!QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO,
                                  reinterpret_cast<BYTE *>(&status), sizeof(status), &size))
            break;
        if (status.dwCurrentState == SERVICE_RUNNING) {
            running = true;
            break;
        }
        if (status.dwCurrentState == SERVICE_STOPPED) {
            ++starts;
            StartServiceW(service, 0, nullptr);
            continue;
        }
        SERVICE_NOTIFYW notify{};
        notify.dwVersion = SERVICE_NOTIFY_STATUS_CHANGE;
        notify.pfnNotifyCallback = &serviceChanged;
        g_serviceChanged = false;
        if (NotifyServiceStatusChangeW(service, SERVICE_NOTIFY_RUNNING | SERVICE_NOTIFY_STOPPED,
                                       &notify)
            != ERROR_SUCCESS)
            break;
        while (!g_serviceChanged) {
            if (SleepEx(hangGuardMs, TRUE) == 0)
                break;
        }
        if (!g_serviceChanged)
            break;
    }
    if (service)
        CloseServiceHandle(service);
    CloseServiceHandle(manager);
    return running;
}

// Starts explorer.exe /desktop and waits until it is idle: by then it has made the desktop window
// and runs its message loop. An explorer that finds a desktop made already ends at once.
bool startExplorer()
{
    wchar_t commandLine[] = L"\"C:\\windows\\system32\\explorer.exe\" /desktop";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(L"C:\\windows\\system32\\explorer.exe", commandLine, nullptr, nullptr,
                        FALSE, DETACHED_PROCESS, nullptr, L"C:\\windows\\system32", &startup,
                        &process))
        return false;
    WaitForInputIdle(process.hProcess, hangGuardMs);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

} // namespace

int main()
{
    if (!runRpcService()) {
        std::puts("the RPC service (RpcSs) does not start");
        return 2;
    }
    // Before anything here asks for the desktop, which would start explorer with wine's 10 s limit.
    if (!startExplorer()) {
        std::puts("explorer.exe does not start");
        return 5;
    }

    // The desktop explorer made has explorer's thread behind it; the stand-in has none.
    DWORD explorerId = 0;
    if (GetWindowThreadProcessId(GetDesktopWindow(), &explorerId) == 0 || explorerId == 0) {
        std::puts("explorer.exe did not make the desktop: the desktop is a stand-in");
        return 3;
    }
    HANDLE explorer = OpenProcess(PROCESS_QUERY_INFORMATION | SYNCHRONIZE, FALSE, explorerId);
    if (!explorer || WaitForInputIdle(explorer, hangGuardMs) != 0) {
        std::puts("explorer.exe, which manages the desktop, did not settle");
        return 4;
    }
    CloseHandle(explorer);

    std::puts("ready");
    std::fflush(stdout);

    // A user of the desktop: while this runs, wine keeps the desktop and explorer.
    char buffer[256];
    DWORD read = 0;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof(buffer), &read, nullptr)
           && read > 0) { }
    return 0;
}
