#pragma once
// Where the command line finds its module and the bundled chart: relative to
// its own binary, so a build tree and an installed tree both work.
//   bin/pixeltap-host   bin/chart.png   plug-ins/pixelTap.so (.mll on Windows)
#include <string>
#include <vector>

namespace cli {

// <bin>/../plug-ins
std::string pluginsDir();

// The pixelTap module built or installed beside the host.
std::string defaultModulePath();

// The bundled chart beside the host binary.
std::string chartPath();

// A bare module name ("pixelTap" or "pixelTap.so") looked up in the
// directories of PIXELTAP_PLUGIN_PATH (colon-separated; semicolon on
// Windows), then in the plug-ins directory. Empty when not found.
std::string findPlugin(const std::string& name);

// Why findPlugin found nothing: where it looked, and how to name a file of
// that name in the current directory, if there is one.
std::string pluginNotFound(const std::string& name);

// Whether `text` names a file by path rather than by bare module name.
bool isPath(const std::string& text);

}  // namespace cli
