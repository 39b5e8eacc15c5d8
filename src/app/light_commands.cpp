#include "app/light_commands.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app/app_config.h"
#include "app/command_args.h"
#include "app/facilities.h"
#include "bridge/result_answer.h"
#include "project_files/project_files.h"

namespace orb::app {

using bridge::Answer;

void register_light_commands(bridge::Dispatcher& d, osc::OscSender& osc) {
    d.add_sync("load_project_file", decode_load_project, project_files::load_project_file);
    d.add_sync("save_project_file", decode_save_project, project_files::save_project_file);
    d.add_deferred("send_osc_message", decode_send_osc, [&osc](osc::SendOscRequest r, bridge::Responder done) {
        osc.send(std::move(r), [done = std::move(done)](Result<void> sent) { done(bridge::answer_of(std::move(sent))); });
    });
}

void register_light_facilities(bridge::Dispatcher& d) {
    d.add_sync(facility::kHostName, decode_no_args, [](NoArgs) {
        char buf[256] = {};
        if (gethostname(buf, sizeof buf - 1) != 0) return Answer::fail(std::strerror(errno));
        return Answer::ok(std::string(buf));
    });
    d.add_sync(facility::kVersion, decode_no_args, [](NoArgs) { return Answer::ok(kVersion); });
}

}  // namespace orb::app
