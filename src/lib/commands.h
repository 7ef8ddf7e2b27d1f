#pragma once

// The shape of one bridge command: its name, where it runs, the managed states it takes, its
// JSON argument keys in order, and its body. Each subsystem hands its commands to the table in
// command_table.cpp.

#include "common/json.h"
#include "common/result.h"

#include <cstdint>
#include <functional>
#include <string>
#include <typeindex>
#include <vector>

#include <nlohmann/json.hpp>

namespace vd {

class App;

/** What the JSON value under a key must be. */
enum class ArgKind {
    String,
    Bool,
    F32,
    U16,
    U64,
    StringOrNull, // absent and null mean the same
    U64OrNull,    // absent and null mean the same
    Json,         // any value, passed on unchanged
    Record,       // an object with the record's keys, or an array of its field values
};

/**
 * Checks a record value and answers it as a JSON object with the record's keys, or the JSON
 * reader's reason why it does not fit (the dispatcher wraps it in the bad-argument text).
 */
using RecordDecoder = std::function<Result<Json>(Json const&)>;

struct ArgSpec {
    std::string key;
    ArgKind kind;
    RecordDecoder record {}; // only for ArgKind::Record
};

/** A managed state a command needs; `field` names the parameter in the missing-state text. */
struct StateSpec {
    std::string field;
    std::type_index type;
};

enum class Mode {
    Sync,          // runs inside the handler call on the main thread
    Async,         // a task on the worker pool
    AsyncBlocking, // a task whose body runs on the blocking pool
};

/** Decoded argument values, in the order of the command's ArgSpec list. */
class Args {
public:
    explicit Args(std::vector<Json> values)
        : m_values(std::move(values))
    {
    }
    std::string const& string(std::size_t i) const { return m_values.at(i).get_ref<std::string const&>(); }
    bool boolean(std::size_t i) const { return m_values.at(i).get<bool>(); }
    float f32(std::size_t i) const { return m_values.at(i).get<float>(); }
    std::uint16_t u16(std::size_t i) const { return m_values.at(i).get<std::uint16_t>(); }
    std::uint64_t u64(std::size_t i) const { return m_values.at(i).get<std::uint64_t>(); }
    /** A string-or-null argument; null when absent or null. */
    Json const& optional_string(std::size_t i) const { return m_values.at(i); }
    Json const& json(std::size_t i) const { return m_values.at(i); }
    std::size_t size() const { return m_values.size(); }

private:
    std::vector<Json> m_values;
};

/** A command body: answers a JSON value (null for nothing) or an error text. */
using CommandBody = std::function<Result<Json>(App&, Args const&)>;

struct CommandSpec {
    std::string name;
    Mode mode;
    std::vector<StateSpec> states;
    std::vector<ArgSpec> args;
    CommandBody body;
};

}
