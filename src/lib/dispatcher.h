#pragma once

// Routes the page's named commands to the core: takes the injected states and the JSON
// arguments in order, runs the body where the command runs, and answers exactly once.

#include "common/result.h"
#include "lib/commands.h"

#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

namespace vd {

class App;

/**
 * The way back to the page for one command message. The sink is called once, on the main loop;
 * a reply dropped without an answer answers with an error so the page's promise always settles.
 */
class Reply {
public:
    using Sink = std::function<void(Result<Json>)>;
    explicit Reply(Sink sink)
        : m_sink(std::move(sink))
    {
    }
    ~Reply();
    Reply(Reply const&) = delete;
    Reply& operator=(Reply const&) = delete;

    void answer(Result<Json> result);

private:
    Sink m_sink;
    bool m_answered { false };
};

struct InvokeMessage {
    std::string name;
    Json args; // an object; anything else counts as no keys
    std::shared_ptr<Reply> reply;
};

/**
 * Handles one command message on the main thread. Answers false, without touching the reply,
 * when no command has this exact name; the shell then answers with `unknown_command_text`.
 */
bool invoke_handler(App& app, InvokeMessage message);

/** Runs one known command: states, then arguments, then its body where the command runs. */
void run_command(App& app, CommandSpec const& spec, InvokeMessage message);

/** The shell's text for a command name it does not know. */
std::string unknown_command_text(std::string const& name);

/** The shell's text for a managed state that was never placed. */
std::string missing_state_text(std::string const& field, std::string const& command);

/**
 * Decodes the value under one key into its kind (null `value` = key absent). Answers the
 * normalised value, or the shell's missing-key or bad-argument text.
 */
Result<Json> decode_argument(std::string const& command, ArgSpec const& spec, Json const* value);

/** Decodes every key of a command in its order; the first failure wins. */
Result<Args> decode_arguments(CommandSpec const& spec, Json const& args);

/** The command of this exact name, or null. */
CommandSpec const* find_command(std::string const& name);

}
