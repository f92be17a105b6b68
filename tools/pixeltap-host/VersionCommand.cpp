// pixeltap-host --version: the host's version, the interface version it
// offers, and those of the module beside it, which it loads to ask.
#include "Commands.h"
#include "ConsoleSink.h"
#include "Paths.h"
#include "Text.h"

#include <host/Session.h>

namespace cli {

int versionCommand(const std::vector<std::string>& args) {
    if (!args.empty()) {
        writeText(stderr, "pixeltap-host --version: takes no arguments\n");
        return kExitUsage;
    }
    ConsoleSink sink(stderr);
    writeText(stdout, "pixeltap-host " PIXELTAP_HOST_VERSION "\ninterface " +
                          std::to_string(host::Session::kApiVersion) + "\n");
    host::Session session;
    session.setMessageSink(&sink);
    const host::Result loaded = session.loadPlugin(defaultModulePath());
    if (loaded) {
        writeText(stdout, "module " + loaded.text + " " + session.pluginVersion(loaded.text) + " (" +
                              session.pluginVendor(loaded.text) + ")\n");
    } else if (!loaded.message.empty()) {
        sink.error(loaded.message);
    }
    if (!sink.flushed(stdout)) return kExitFailed;
    return loaded ? kExitOk : kExitFailed;
}

}  // namespace cli
