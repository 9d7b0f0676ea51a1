// What the audit finds in a key's steps: the programs they start (not the words
// they print or the files they redirect to), through wrappers, substitutions and
// Debian's variant names, and what the visitor types reaching a program without
// -- before it, or run as a command.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "options/kiosk_steps.h"

namespace {

using fkmenu::kiosk_check::FindingsOfSteps;
using fkmenu::kiosk_check::StepFinding;

TEST(KioskStepFindings, FindWhatLeadsOut) {
    struct Case {
        std::vector<std::string> steps;
        std::vector<std::string> programs;  // the findings' programs, in order
        const char* why;                    // a part of the first finding's reason
    };
    const Case cases[] = {
        {{"date", "ls -l /srv | sort"}, {}, ""},
        {{"cat notes | more"}, {"more"}, "a pager with a ! command"},
        {{"ls; /usr/bin/vi x"}, {"vi"}, "vi(1)"},
        {{"echo vi; printf '%s' 'more'"}, {}, ""},
        {{"echo '; vi' # vi"}, {}, ""},
        {{"date 2>/dev/null >vi <more"}, {}, ""},
        {{"nohup vim.basic x &"}, {"vim.basic"}, "an editor"},
        {{"env -i TERM=x python3.11 -c 1"}, {"python3.11"}, "an interpreter"},
        {{"timeout -s KILL 5 ssh host"}, {"ssh"}, "a network client"},
        {{"n=$(cat f | more)", "x=`mail`"}, {"more", "mail"}, ""},
        {{"read h", "ping -c 1 \"$h\""}, {"ping"}, "($h) without -- before it"},
        {{"read h", "ping -c 1 -- \"$h\""}, {}, ""},
        {{"read h", "ping \"$h\" --"}, {"ping"}, "without --"},
        {{"printf 'Host: '; read -r -p 'x' h && ssh -- \"$h\""}, {"ssh"}, "network client"},
        {{"read h; g=x${h}y; dig $g"}, {"dig"}, "($g)"},
        {{"read h; echo \"$h\"; [ -n \"$h\" ]"}, {}, ""},
        {{"read c; $c"}, {"$"}, "run as a command"},
        {{"read c; exec \"$c\" -x"}, {"$"}, "run as a command"},
        {{"EXIT"}, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.steps.front());
        const std::vector<StepFinding> findings = FindingsOfSteps(c.steps);
        std::vector<std::string> programs;
        for (const StepFinding& finding : findings) programs.push_back(finding.program);
        EXPECT_EQ(programs, c.programs);
        if (!findings.empty()) {
            EXPECT_NE(findings.front().why.find(c.why), std::string::npos) << findings.front().why;
        }
    }
}

}  // namespace
