/*
 * Turns the command line into an RCliOptions. The parser is described first, with its options
 * bound by reference, so that parsing fills the fields and the callback of the chosen subcommand
 * records the command. Session values and the webhook address that were not given are then looked
 * up in the session file and after that in the environment. The checks come after this merge, so a
 * value is held to the same rules wherever it came from. Failures travel as exceptions to the
 * handlers at the end, which choose the message and the exit status.
 */
#include "app/CliOptions.h"

#include "app/CliSession.h"
#include "engine/Actions.h"
#include "engine/SessionState.h"
#include "notify/WebhookConfig.h"
#include "scheduler/ActionScheduler.h"
#include "settings/Profile.h"

#include <fmt/format.h>

#include <CLI/CLI.hpp>

#include <algorithm>
#include <array>
#include <cstdlib>

namespace mossbell {

// Options should come in with its default values, as an option that is left out does not touch its
// field. It is written to during parsing, so after a returned exit status it may be half filled.
std::optional<int> ParseCliOptions(int argc, const char* const* argv, const std::vector<std::string>& ValidActions,
                                   RCliOptions& Options, std::ostream& out, std::ostream& err) {
    CLI::App app{
        "Mossbell plays the routine parts of the game without a window.\n\n"
        "  mossbell-cli [OPTIONS] run ACTION...\n"
        "  mossbell-cli [OPTIONS] schedule [--ticks N] [--tick-ms MS] [--switches LIST] [--capture URL]\n"
        "                                  [--api-port PORT] [--api-bind ADDR]\n"
        "  mossbell-cli [OPTIONS] capture URL [ACTION...]\n"
        "  mossbell-cli [OPTIONS] history [--days N] [--csv]\n"
        "  mossbell-cli [OPTIONS] plan [--hours N] [--switches LIST]\n",
        "mossbell-cli"};
    app.fallthrough();  // options may stand after the command word as well
    // Exactly one command word is required, so the initial TCommand::Run never stands in for a
    // missing one: a bare `mossbell-cli` is a usage error with status 2.
    app.require_subcommand(1);
    // The empty name leaves the parser without an expanded-help flag. That flag raises
    // CallForAllHelp, which is no CallForHelp and would end in the usage-error handler below.
    app.set_help_all_flag("", "");

    auto* session = "Session (actions need all four; each also from --session-file, else MOSSBELL_<NAME>)";
    // The pointers of the session options are kept because count() later tells an option that was
    // given from one left out. The string alone could not: an option given with an empty value
    // still counts, and keeps the file and the environment from being asked.
    auto* serviceUrlOption =
        app.add_option("--service-url", Options.szServiceUrl, "command service address")->group(session);
    auto* refererOption =
        app.add_option("--referer", Options.szReferer, "game movie address, sent as Referer")->group(session);
    auto* uidOption = app.add_option("--uid", Options.szUid, "user id")->group(session);
    auto* sidOption =
        app.add_option("--sid", Options.szSid,
                       "session id (other users of the machine can read the command line: prefer the file)")
            ->group(session);
    app.add_option("--session-file", Options.szSessionFile,
                   "read what the command line leaves out from FILE, one key=value a line: uid, sid, service-url, "
                   "referer, notify-url; only its owner may read or write it (chmod 600)")
        ->group(session);

    app.add_option("--profile", Options.szProfile,
                   "the profile NAME: one account's options, records and logs in "
                   "$XDG_DATA_HOME/mossbell/profiles/NAME (default: the files beside the executable and ./Log/)");
    app.add_option("--settings", Options.szSettingsFile,
                   "options file to load (default: setting.ini of the profile, else beside the executable); "
                   "never written");
    // Ranges and defaults are the options table's, as the window's fields have them; without the option the
    // stored value serves, as the window restores it.
    const auto AddFieldOption = [&app](const std::string& szName, std::optional<int>& nValue, TOption Option,
                                       const std::string& szWhat) {
        // Help text and check both come from this row, so a changed range or default needs no edit
        // here. The target is an optional, which keeps "not given" apart from each number in the
        // range.
        const ROptionRow& Row = OptionRow(Option);
        app.add_option(szName, nValue,
                       fmt::format("{} {}..{} (default: {} in the options file, else {})", szWhat, Row.nMinimum,
                                   Row.nMaximum, Row.szKey, Row.nDefault))
            ->check(CLI::Range(Row.nMinimum, Row.nMaximum));
    };
    AddFieldOption("--gongfang-level", Options.nGongFangLevel, TOption::GongFangLevel, "workshop level index");
    AddFieldOption("--min-pickaxes", Options.nMinPickaxes, TOption::MinKuangChu, "pickaxe minimum");
    AddFieldOption("--max-statues", Options.nMaxStatues, TOption::MaxDiaoXiang, "statue maximum");
    // Here, as for --tick-ms, --days and --hours, the default is the initial value in RCliOptions
    // and the help text repeats it by hand, so a change has to be made in both places.
    app.add_option("--read-timeout", Options.nReadTimeoutMs,
                   "per-read time-out of the HTTP client in ms (default 20000)")
        ->check(CLI::Range(1, 600000));
    app.add_flag("--log-time", Options.bLogTime,
                 "put the time (hh:nn:ss) before each log line, on stdout and in the log file");

    auto* notify = "Notifications (each notice also goes to stderr as notify: <event>: <text>)";
    auto* notifyUrlOption =
        app.add_option("--notify-url", Options.szNotifyUrl,
                       "send each notice to this http or https webhook (default: notify-url of --session-file, "
                       "else MOSSBELL_NOTIFY_URL, else WebhookUrl in the options file; empty: none)")
            ->group(notify);
    std::vector<std::string> formats;
    // The accepted names follow the list of formats, so one added there passes the check without a
    // change here; only the help text spells them out.
    for (TWebhookFormat Format : kAllWebhookFormats) {
        formats.emplace_back(WebhookFormatName(Format));
    }
    app.add_option("--notify-format", Options.szNotifyFormat,
                   "json, ntfy or discord (default: WebhookFormat in the options file, else json)")
        ->check(CLI::IsMember(formats))
        ->group(notify);

    auto* records = "Records of play";
    auto* historyFile = app.add_option("--history", Options.szHistoryFile,
                                       "the records file (default: history.db of the profile, else beside the "
                                       "options file that is loaded)")
                            ->group(records);
    // excludes() makes the parser refuse --history and --no-history together, which ends with
    // status 2.
    app.add_flag("--no-history", Options.bNoHistory, "record nothing")->excludes(historyFile)->group(records);

    std::string names;
    std::string szActionHelp;  // one line an action, as the table of actions says it
    for (const std::string& name : ValidActions) {
        names += (names.empty() ? "" : " ") + name;
        // An action without a row in the table is still accepted and listed by name; it merely
        // gets no help line.
        if (const RActionRow* pRow = FindAction(name)) {
            szActionHelp += fmt::format("  {:<10} {}\n", name, pRow->szHelp);
        }
    }
    auto* run = app.add_subcommand("run", "run each ACTION once, one after the other");
    // The parser takes any word here. The names are compared with ValidActions after parsing, in
    // one loop that serves `run` and `capture` alike, as both fill the same vector.
    run->add_option("ACTION", Options.Actions, "one or more of: " + names)->required();
    // The callbacks run inside app.parse(), so Command is already set when the checks after it
    // look at it.
    run->callback([&] { Options.Command = RCliOptions::TCommand::Run; });

    auto* schedule = app.add_subcommand("schedule", "drive the automatic play as the window's timers do");
    schedule
        ->add_option("--ticks", Options.nTicks,
                     "number of slot-timer ticks, 1..10000000 (default: until SIGINT or SIGTERM)")
        ->check(CLI::Range(1, 10000000));
    schedule->add_option("--tick-ms", Options.nTickMs, "milliseconds between ticks, 1..60000 (default 1000)")
        ->check(CLI::Range(1, 60000));
    // The list is collected in a local vector and copied to Options.Switches only when the option
    // was given. With the comma as delimiter "1,3,6" becomes {1, 3, 6}, and the range check
    // applies to each number by itself.
    std::vector<int> switches;
    auto* switchesOption =
        schedule
            ->add_option("--switches", switches,
                         "comma list of slots 1..6 switched on (default 1..5 when OpenAllTimerOnCreate is set, "
                         "else none; slot 6 runs only when listed)")
            ->delimiter(',')
            ->check(CLI::Range(1, TActionScheduler::kSlotCount));
    // This fills the same field as the URL of the `capture` command; Command tells the two uses
    // apart.
    schedule->add_option("--capture", Options.szCaptureUrl,
                         "capture the session from this page first, as `capture` does (an addition for scripts: "
                         "the session id is never printed, so it cannot be handed from one process to the next)");
    auto* remote = "Status server (a page and a JSON API for a browser elsewhere; every API request needs the token)";
    const ROptionRow& PortRow = OptionRow(TOption::RemotePort);
    // The upper end of the range is the options table's, but the lower end is written out as 0,
    // because 0 is the request for a port of the system's choice.
    schedule
        ->add_option("--api-port", Options.nApiPort,
                     fmt::format("serve the status page and API on this port, 0..{} (0: one the system chooses; "
                                 "default: [Remote] Enabled and Port in the options file)",
                                 PortRow.nMaximum))
        ->check(CLI::Range(0, PortRow.nMaximum))
        ->group(remote);
    schedule
        ->add_option("--api-bind", Options.szApiBind,
                     "the address it listens on (default: [Remote] Bind in the options file, else 127.0.0.1; "
                     "anything but loopback lets other machines ask)")
        ->group(remote);
    schedule->callback([&] {
        Options.Command = RCliOptions::TCommand::Schedule;
        // Without this test a missing option would store an empty list, and that means no slot at
        // all, not the set switched on at start-up.
        if (switchesOption->count() > 0) {
            Options.Switches = switches;
        }
    });
    auto* capture =
        app.add_subcommand("capture", "take the session from the game page at URL, then run each ACTION once");
    capture->add_option("URL", Options.szCaptureUrl, "the game page, or a forum page that leads to it")->required();
    capture->add_option("ACTION", Options.Actions, "zero or more of: " + names);
    capture->callback([&] { Options.Command = RCliOptions::TCommand::Capture; });

    auto* history = app.add_subcommand("history", "print what play achieved, one line a day, from the records");
    history->add_option("--days", Options.nHistoryDays, "the last N days, today included, 1..3660 (default 7)")
        ->check(CLI::Range(1, 3660));
    history->add_flag("--csv", Options.bHistoryCsv, "comma-separated values instead of aligned columns");
    history->callback([&] { Options.Command = RCliOptions::TCommand::History; });

    auto* plan = app.add_subcommand(
        "plan", "print the runs the rules of play ([Rules] in the options file) allow ahead, without the game");
    plan->add_option("--hours", Options.nPlanHours, "the next N hours, 1..744 (default 24)")->check(CLI::Range(1, 744));
    // `plan` has a vector and an option pointer of its own, since its callback has to count its
    // own --switches and not the one of `schedule`. Both end in Options.Switches, and only one
    // command can be chosen.
    std::vector<int> planSwitches;
    auto* planSwitchesOption =
        plan->add_option("--switches", planSwitches,
                         "comma list of slots 1..6 switched on (default 1..5 when OpenAllTimerOnCreate is set, "
                         "else none)")
            ->delimiter(',')
            ->check(CLI::Range(1, TActionScheduler::kSlotCount));
    plan->callback([&] {
        Options.Command = RCliOptions::TCommand::Plan;
        if (planSwitchesOption->count() > 0) {
            Options.Switches = planSwitches;
        }
    });

    app.footer(
        "Actions: " + names + "\n" + szActionHelp +
        "The log goes to stdout and to ./Log/yyyymmdd-hhnnss.log (with --profile, to the profile's Log folder); "
        "the status line, the inventory panel, "
        "messages and notices go to stderr; at the end of `schedule`, what it achieved (summary: <item>: <count>).\n"
        "`plan` prints plan: <yyyy-mm-dd hh:mm:ss> <action> [if <condition>] for each run the rules allow, in "
        "time order (the first 20 of each action; more: <action>: <n> counts the rest), then waiting: <action>: "
        "<reason> for each switched-on action that cannot run now. It reads the options file only.\n"
        "With the status server, `schedule` prints api: <address> on stderr, and token: <token> when it made the "
        "token (kept in remote-token in the profile's folder); when stderr goes to the system journal "
        "(JOURNAL_STREAM names it), token-file: <file> instead.\n"
        "The session values and --notify-url come from the command line, else from --session-file, else from the "
        "environment (MOSSBELL_UID, MOSSBELL_SID, MOSSBELL_SERVICE_URL, MOSSBELL_REFERER, MOSSBELL_NOTIFY_URL; "
        "empty counts as unset). Every user of the machine can read a command line, so --sid or a webhook "
        "address with a secret there is a warning.\n"
        "Exit status: 0 done, 1 start-up failure (a profile in use by another instance among them), no session "
        "captured or records that cannot be read, 2 usage error, 3 session lost, 130/143 schedule --ticks "
        "interrupted (without --ticks SIGINT and SIGTERM end it with 0).");

    // The checks after parsing stand in the same block and throw the parser's own ValidationError,
    // so they get the same message form and status 2 as an error the parser finds itself.
    try {
        app.parse(argc, argv);
        // What the command line leaves out: the session file's, else the environment's.
        const RSessionValues FromFile =
            Options.szSessionFile ? ReadSessionFile(*Options.szSessionFile) : RSessionValues{};
        // Both arrays run parallel to kSessionKeys, by which FromFile is indexed too: uid, sid,
        // service-url, referer, notify-url. A different order would put a value into the wrong
        // field.
        const std::array<CLI::Option*, kSessionKeys.size()> Given{uidOption, sidOption, serviceUrlOption, refererOption,
                                                                  notifyUrlOption};
        // The null entry marks the webhook address, whose field is an optional and has no plain
        // string to point to. A key added to kSessionKeys needs an entry in both arrays: one left
        // out is silently null, and Given[i] is dereferenced without a test.
        const std::array<std::string*, kSessionKeys.size()> Fields{&Options.szUid, &Options.szSid,
                                                                   &Options.szServiceUrl, &Options.szReferer, nullptr};
        std::array<std::string, kSessionKeys.size()> Source;  // for the messages: where each value came from
        for (std::size_t i = 0; i < kSessionKeys.size(); ++i) {
            const RSessionKeyName& Name = kSessionKeys[i];
            // The option's name is the starting value, so it is also what a message names when the
            // value was given on the command line or found nowhere.
            Source[i] = Name.szOption;
            if (Given[i]->count() > 0) {
                continue;
            }
            std::optional<std::string> szValue;
            // The file comes before the environment. A value present in the file is taken without
            // a look at its length, while a variable counts only when it is not empty.
            if (FromFile[i]) {
                szValue = FromFile[i];
                Source[i] = std::string(Name.szFileKey) + " in the session file";
            } else if (const char* szEnv = std::getenv(std::string(Name.szEnv).c_str()); szEnv && *szEnv) {
                szValue = szEnv;
                Source[i] = Name.szEnv;
            }
            if (szValue && Fields[i]) {
                *Fields[i] = std::move(*szValue);
            } else if (szValue) {
                // Reached only for the webhook address. Assigning it sets the optional, which from
                // then on stands in place of the address stored in the options file.
                Options.szNotifyUrl = std::move(*szValue);
            }
        }
        // The enumerator is used as the index, so TSessionKey has to be numbered in the order of
        // kSessionKeys.
        const auto SourceOf = [&](TSessionKey Key) { return Source[static_cast<std::size_t>(Key)]; };
        // The session values go into requests as they stand: hold them to what a game page gives.
        if (!Options.szUid.empty() && !IsValidUid(Options.szUid)) {
            // Naming the source tells the user which place to correct. With MOSSBELL_UID=12a and
            // neither option nor file entry, the line reads "mossbell-cli: MOSSBELL_UID: a user id
            // is decimal digits (see --help)".
            throw CLI::ValidationError(SourceOf(TSessionKey::Uid), "a user id is decimal digits");
        }
        // Like the user id above, an empty session id passes, as `plan` and `history` work without
        // a session. Whether the chosen command has all it needs is not decided here.
        if (!Options.szSid.empty() && !IsValidSid(Options.szSid)) {
            throw CLI::ValidationError(SourceOf(TSessionKey::Sid),
                                       "a session id is printable ASCII without blanks, '&' or quotes");
        }
        // Unlike the two ids, the addresses are checked even when they are empty. IsValidAddress
        // therefore has to accept an empty string, or commands without a session would end with
        // status 2.
        if (!IsValidAddress(Options.szReferer)) {
            throw CLI::ValidationError(SourceOf(TSessionKey::Referer), "an address holds no control characters");
        }
        if (!IsValidAddress(Options.szServiceUrl)) {
            throw CLI::ValidationError(SourceOf(TSessionKey::ServiceUrl), "an address holds no control characters");
        }
        // The name becomes a folder name under the profiles folder, and must stay there.
        if (Options.szProfile && !IsValidProfileName(*Options.szProfile)) {
            throw CLI::ValidationError("--profile",
                                       "a profile name is 1 to 64 letters, digits, '.', '_' or '-', "
                                       "not starting with '.'");
        }
        // An empty address is a legal value that turns the webhook off. WebhookUrlProblem returns
        // an empty text for a usable address; its own text is not passed on, and the message below
        // does not quote the address, which may hold a secret.
        if (Options.szNotifyUrl && !Options.szNotifyUrl->empty() && !WebhookUrlProblem(*Options.szNotifyUrl).empty()) {
            throw CLI::ValidationError(SourceOf(TSessionKey::NotifyUrl),
                                       "a webhook is an http or https address with a host, without "
                                       "blanks or control characters");
        }
        // The parser cannot refuse this pair itself: --no-history belongs to the program as a
        // whole and `history` is a command, so the contradiction shows only once Command is set.
        if (Options.Command == RCliOptions::TCommand::History && Options.bNoHistory) {
            throw CLI::ValidationError("--no-history", "history reads the records, which --no-history turns off");
        }
        // Here an empty value is an error, not a way to ask for the default; for that the option
        // is left out. The emptiness test is needed because IsValidAddress lets an empty string
        // through.
        if (Options.szApiBind && (Options.szApiBind->empty() || !IsValidAddress(*Options.szApiBind))) {
            throw CLI::ValidationError("--api-bind", "an address or host name, without control characters");
        }
        if (Options.szHistoryFile && Options.szHistoryFile->empty()) {
            throw CLI::ValidationError("--history", "the records file needs a name (--no-history records nothing)");
        }
        // An empty list passes, which is right for `capture` with a URL alone and for the commands
        // that take no actions; `run` has already been held to at least one by required().
        for (const std::string& action : Options.Actions) {
            if (std::find(ValidActions.begin(), ValidActions.end(), action) == ValidActions.end()) {
                throw CLI::ValidationError("ACTION", "unknown action '" + action + "' (known: " + names + ")");
            }
        }
    } catch (const CLI::CallForHelp&) {
        // CallForHelp derives from ParseError, so its handler has to come first, or --help would
        // end as a usage error with status 2.
        out << app.help();
        return 0;
    } catch (const CLI::ParseError& e) {
        err << "mossbell-cli: " << e.what() << " (see --help)" << std::endl;
        return 2;
    } catch (const TSessionFileError& e) {
        // A session file that cannot be used is no mistake in the syntax of the command line, so
        // the line carries no pointer to --help and the status is 1.
        err << "mossbell-cli: " << e.what() << std::endl;
        return 1;
    }
    // Any user of the machine reads a command line (ps, /proc/PID/cmdline); the file and the environment
    // are the owner's alone.
    if (sidOption->count() > 0 && !Options.szSid.empty()) {
        err << "warning: --sid is visible to other users of this machine; use --session-file" << std::endl;
    }
    // Most of this matches the session id's warning, but an address without a secret gives no
    // cause for one.
    if (notifyUrlOption->count() > 0 && Options.szNotifyUrl && WebhookUrlHoldsSecret(*Options.szNotifyUrl)) {
        err << "warning: --notify-url is visible to other users of this machine; use --session-file" << std::endl;
    }
    // No status means that the options are merged and checked; a warning above does not stop the
    // program.
    return std::nullopt;
}

}  // namespace mossbell
