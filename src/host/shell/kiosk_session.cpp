#include "host/shell/kiosk_session.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "host/sha256.h"
#include "host/shell/kiosk.h"

namespace fkmenu::host::shell {
namespace {

// The hex digits of the steps' digest in a "run" record.
constexpr size_t kDigestDigits = 16;

bool AnyCommand(const std::vector<BatchLine>& lines) {
    return std::any_of(lines.begin(), lines.end(),
                       [](const BatchLine& l) { return l.kind == BatchLine::Kind::Command; });
}

// A submenu (another kiosk copy run as a step) that ended by its own idle logout
// ends this session too when the terminal has been as idle as this session allows,
// within the steps in which the kernel keeps the terminal's last input.
bool SubmenuWasIdle(int status, std::chrono::system_clock::time_point began,
                    const KioskSessionConfig& config) {
    if (status != kIdleLogoutStatus || config.idleLogoutSeconds <= 0) return false;
    return TerminalIdleSeconds(began) + kTerminalTimeStep >= config.idleLogoutSeconds;
}

}  // namespace

common::Event RunEvent(int page, const std::string& key, const std::string& description,
                       const std::vector<std::string>& steps) {
    std::string text;
    for (const std::string& step : steps) text += step + "\n";
    common::Event event(common::LogEvent::Run);
    event.Number("page", page)
        .Text("key", key)
        .Text("description", description)
        .Number("steps", static_cast<int64_t>(steps.size()))
        .Text("digest", Sha256Hex(text, kDigestDigits));
    return event;
}

common::Event ResultEvent(int status, double seconds) {
    common::Event event(common::LogEvent::Result);
    event.Number("status", status).Number("milliseconds", static_cast<int64_t>(seconds * 1000));
    return event;
}

int RunKioskSession(const KioskSessionConfig& config, common::EventSink& events,
                    const std::function<KioskShowing(int page, bool first)>& show) {
    const auto idleLogout = [&events] {
        events.Record(common::Event(common::LogEvent::IdleLogout));
        return kIdleLogoutStatus;
    };
    int page = 0;
    for (bool first = true;; first = false) {
        const KioskShowing showing = show(page, first);
        // The menu's terminal host set the signals back: the kiosk's stay ignored.
        IgnoreKeyboardSignals();
        if (showing.outcome == KioskShowing::Outcome::Failed) return showing.status;
        if (showing.outcome == KioskShowing::Outcome::IdleLogout) return idleLogout();
        if (showing.outcome == KioskShowing::Outcome::InputEnded) return 0;
        page = showing.page;
        if (!showing.batch.found) {
            if (!showing.batch.error.empty()) {
                std::fprintf(stderr, "fkmenu: %s\n", showing.batch.error.c_str());
            }
            continue;
        }
        if (showing.run) events.Record(*showing.run);
        const KioskSteps steps = StepsBeforeExit(showing.batch.lines);
        // Only the batch file's own ECHO and CLS before EXIT: no shell is needed.
        if (AnyCommand(steps.lines)) {
            const auto began = std::chrono::system_clock::now();
            const KioskResult result = RunKioskSteps(steps.lines, config.environment,
                                                     config.codeset, config.idleLogoutSeconds);
            common::Event event = ResultEvent(result.status, result.seconds);
            if (result.stopped) event.Text("stopped", "yes");
            events.Record(event);
            if (result.endingSignal != 0) return 128 + result.endingSignal;
            if (result.idleLogout || SubmenuWasIdle(result.status, began, config)) {
                return idleLogout();
            }
        }
        if (steps.exit) return 0;
    }
}

}  // namespace fkmenu::host::shell
