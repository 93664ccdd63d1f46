#pragma once

#include "engine.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvanto::win32 {

// Stands in for the UI engine where the real one is not available: its view is a plain child
// window that "renders" its first frame a short while after a redraw was asked for, the way a real
// engine answers from its raster thread. Everything the runner asks of it is recorded.
class FakeEngine : public Engine
{
public:
    struct Options
    {
        bool failCreation = false;
        // With failCreation: fail the way the app does when it cannot start, explaining why on
        // standard output itself.
        bool explainFailure = false;
        unsigned firstFrameDelayMs = 20;
        // Messages the engine claims, with the result it yields for them.
        std::map<UINT, LRESULT> handledMessages;
        // Signalled after the first-frame callback has run, so another process can wait for it.
        std::wstring frameEventName;
        // After the first frame the engine ends the message loop with this code itself, as the
        // real one does for Qt.quit() or Ctrl+C in the console, with the window still open.
        std::optional<int> quitAfterFirstFrame;
        // "work finished" on standard output each time, for a test watching from another process.
        bool reportFinishedWork = false;
    };

    struct Record
    {
        int viewWidth = 0;
        int viewHeight = 0;
        int viewControllersCreated = 0;
        int viewControllersDestroyed = 0;
        std::vector<UINT> offeredMessages;
        std::vector<std::string> registrarNames;
        int fontReloads = 0;
        int redrawsForced = 0;
        int framesRendered = 0;
        int frameCallbacksRun = 0;
        int workFinishes = 0;
        // Whether the view still existed each time the work was finished.
        bool viewAliveWhenWorkFinished = true;
        // Whether the host window was visible when the first frame was rendered.
        bool hostVisibleBeforeFirstFrame = false;
        HWND view = nullptr;
    };

    FakeEngine();
    explicit FakeEngine(Options options);
    ~FakeEngine() override;

    std::unique_ptr<EngineViewController> CreateViewController(
            int width, int height, const EngineProject &project) override;
    [[nodiscard]] bool ExplainedLastFailure() const override { return m_explainedFailure; }
    [[nodiscard]] unsigned MonitorDpi(HMONITOR monitor) const override;
    void ResynchronizeOutputStreams() override { }

    [[nodiscard]] const Record &record() const { return *m_record; }
    [[nodiscard]] Options &options() { return m_options; }

private:
    Options m_options;
    std::shared_ptr<Record> m_record;
    bool m_explainedFailure = false;
};

} // namespace orvanto::win32
