// The engine of the runner built for tests: a FakeEngine steered by the environment, so a test can
// start the real program and make its view fail or wait for its first frame.
#include "fake/fake_engine.h"

#include <cstdlib>
#include <cwchar>
#include <string>

namespace orvanto::win32 {

namespace {

std::wstring Environment(const wchar_t *name)
{
    wchar_t buffer[512];
    const DWORD length
            = GetEnvironmentVariableW(name, buffer, static_cast<DWORD>(std::size(buffer)));
    if (length == 0 || length >= std::size(buffer))
        return {};
    return std::wstring(buffer, length);
}

} // namespace

std::unique_ptr<Engine> CreateEngine()
{
    FakeEngine::Options options;
    // 1: the view cannot be created; explained: the app cannot start and says why.
    const std::wstring failure = Environment(L"ORVANTO_FAKE_ENGINE_FAIL");
    options.failCreation = failure == L"1" || failure == L"explained";
    options.explainFailure = failure == L"explained";
    options.frameEventName = Environment(L"ORVANTO_FAKE_ENGINE_FRAME_EVENT");
    // An exit code: the engine ends the program itself once the window shows.
    const std::wstring quit = Environment(L"ORVANTO_FAKE_ENGINE_QUIT");
    if (!quit.empty())
        options.quitAfterFirstFrame = std::wcstol(quit.c_str(), nullptr, 10);
    options.reportFinishedWork = true;
    return std::make_unique<FakeEngine>(options);
}

} // namespace orvanto::win32
