#pragma once

// Test builds only: where the time of one tool call goes, stage by stage. With VD_MCP_STAGES
// naming a file, each call's monotonic stage times are added up and the sums are written there
// after every answer, for the round-trip benchmark to read before and after a round. Calls are
// taken as one at a time, as the benchmark sends them. Without the variable (and in the product)
// every mark is a no-op.

#include <cstdint>
#include <span>

namespace vd {

enum class CallStage : std::uint8_t {
    HeadersRead,      // the request's headers read (HTTP thread)
    BodyRead,         // its body read
    Accepted,         // parsed, its session and bearer checked, a tools/call
    StartRecorded,    // the call recorded and its start status queued
    RequestQueued,    // the request's event queued for the main loop
    Evaluating,       // evaluate_javascript called (main loop; the last one before the answer)
    Evaluated,        // evaluate_javascript returned
    AnswerArrived,    // mcp_respond's message taken on the main loop
    AnswerParsed,     // its JSON parsed
    AnswerHandedOver, // the result handed to the waiting HTTP thread
    PageAnswered,     // mcp_respond's reply given back to the page
    Woken,            // the HTTP thread has the result
    ResponseBuilt,    // the JSON-RPC response serialised
    ResponseWritten,  // httplib wrote it
    Count,
};

/**
 * What the page measures of its own part and sends with its answer: the request's listener to the
 * tools' code at hand, to the tool's result, to mcp_respond asked for (ms); then the wall-clock
 * moments (epoch ms) its listener was entered and mcp_respond asked for, from which the trips
 * between the processes follow.
 */
inline constexpr int page_stage_count = 3;
inline constexpr int page_value_count = page_stage_count + 2;
/** Summed per call: the page's stages, then the trip of the script to the listener and of the answer back. */
inline constexpr int page_sum_count = page_stage_count + 2;

#ifdef VD_TEST_HOOKS
bool call_stages_on();
/** The clock the stages are taken on (ns), for a stage known only later to be one. */
std::int64_t call_stage_clock();
void mark_call_stage(CallStage stage);
void mark_call_stage(CallStage stage, std::int64_t at_ns);
/** Counts one script evaluated in the page during the current call. */
void count_call_script();
/** What the page measured of the current call (page_value_count values). */
void note_page_stages(std::span<double const> values);
#else
inline bool call_stages_on() { return false; }
inline std::int64_t call_stage_clock() { return 0; }
inline void mark_call_stage(CallStage) { }
inline void mark_call_stage(CallStage, std::int64_t) { }
inline void count_call_script() { }
inline void note_page_stages(std::span<double const>) { }
#endif

}
