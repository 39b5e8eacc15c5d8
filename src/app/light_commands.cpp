/*
 * Registers the commands and facilities that work without the engine. Each registration pairs a
 * decoder for the JSON arguments with a handler that takes the decoded value. Project files,
 * cancelling and the facilities answer at once, while sending OSC keeps the responder and answers
 * from the sender's callback. The handlers hold the sender by reference, so it must outlive their
 * use through the dispatcher.
 */
#include "app/light_commands.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "app/app_version.h"
#include "app/command_args.h"
#include "app/facilities.h"
#include "bridge/result_answer.h"
#include "project_files/project_files.h"

namespace orb::app {

using bridge::Answer;

void register_light_commands(bridge::Dispatcher& d, osc::OscSender& osc) {
    d.add_sync("load_project_file", decode_load_project, project_files::load_project_file);
    d.add_sync("save_project_file", decode_save_project, project_files::save_project_file);
    // With `delayMs` the message waits in the core and is answered when it has
    // gone: null, or {"cancelled": true} when `cancel_osc_messages` dropped it.
    d.add_deferred("send_osc_message", decode_send_osc_command, [&osc](SendOscCommand c, bridge::Responder done) {
        // A delay of zero or less takes the immediate path below.
        if (c.delay_ms > 0) {
            // The delay may be fractional: on a clock with nanosecond ticks, 1.5 ms becomes
            // 1500000 ticks.
            auto at = std::chrono::steady_clock::now() +
                      std::chrono::round<std::chrono::steady_clock::duration>(std::chrono::duration<double, std::milli>(c.delay_ms));
            osc.send_at(std::move(c.message), at, std::move(c.tag), [done = std::move(done)](auto delivery) {
                // The error is tested first because value() is only meaningful on a delivery that
                // succeeded.
                if (!delivery) done(Answer::fail(delivery.error()));
                else if (delivery.value() == osc::OscSender::Delivery::cancelled) done(Answer::ok(bridge::Json{{"cancelled", true}}));
                else done(Answer::ok());
            });
            return;
        }
        osc.send(std::move(c.message), [done = std::move(done)](auto delivery) {
            done(delivery ? Answer::ok() : Answer::fail(delivery.error()));
        });
    });
    // Without a tag every waiting message is dropped (a show stopped as a whole).
    d.add_sync("cancel_osc_messages", [](const bridge::ArgReader& a) { return a.opt_string("tag"); },
               [&osc](std::optional<std::string> tag) { return Answer::ok(osc.cancel(tag)); });
}

void register_light_facilities(bridge::Dispatcher& d) {
    d.add_sync(facility::kHostName, decode_no_args, [](NoArgs) {
        char buf[256] = {};
        // The last byte is withheld and stays zero, so a name cut to fit still ends properly.
        if (gethostname(buf, sizeof buf - 1) != 0) return Answer::fail(std::strerror(errno));
        return Answer::ok(std::string(buf));
    });
    d.add_sync(facility::kVersion, decode_no_args, [](NoArgs) { return Answer::ok(kVersion); });
}

}  // namespace orb::app
