// The kiosk's session: the menu, a key's steps in a clean /bin/sh, the menu again
// on the same page without the start's zoom, until a step EXIT, the idle logout,
// a hangup or SIGTERM ends it. The menu itself is shown by the caller.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/event_sink.h"
#include "host/shell/handover.h"

namespace fkmenu::host::shell {

// The menu ended itself after the idle logout's time without input.
inline constexpr int kIdleLogoutStatus = 3;

// One showing of the menu, as the session sees it.
struct KioskShowing {
    // Ended: as a rule by a key; InputEnded: the plain line mode's input ended,
    // which ends the session as EXIT does.
    enum class Outcome { Failed, IdleLogout, InputEnded, Ended };
    Outcome outcome = Outcome::Failed;
    int status = 0;                    // Failed: the session's exit status
    int page = 1;                      // the page shown when the menu ended
    BatchScript batch;                 // the key's batch file, when one was left
    std::optional<common::Event> run;  // the "run" record of the key
};

struct KioskSessionConfig {
    std::vector<std::string> environment;  // of every step (KioskEnvironment)
    std::string codeset;                   // the locale's character set
    int idleLogoutSeconds = 0;             // 0: never
};

// Shows the menu with `show` (its page, 0 for the first showing; whether this is
// the first) until the session ends, and gives its exit status: 0 after EXIT,
// kIdleLogoutStatus, 128 + the signal of a hangup or SIGTERM, or what a failed
// showing says. Each key's "run" and "result" and the idle logout go to `events`.
int RunKioskSession(const KioskSessionConfig& config, common::EventSink& events,
                    const std::function<KioskShowing(int page, bool first)>& show);

// The "run" record of a key: which key, and a digest of its steps, never the steps.
common::Event RunEvent(int page, const std::string& key, const std::string& description,
                       const std::vector<std::string>& steps);
// The "result" record of steps: their status and how long they took.
common::Event ResultEvent(int status, double seconds);

}  // namespace fkmenu::host::shell
