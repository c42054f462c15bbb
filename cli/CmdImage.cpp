// qm9cli image: the firmware image as the controller holds it, either the
// built-in one or a firmware file loaded as a dropped file is: CRC, the
// image's identity and an optional copy of the whole image buffer.

#include <QFile>

#include "cli/Common.h"
#include "image/ProgramFile.h"

namespace qm9::cli {
namespace {

int runImage(const QStringList& arguments) {
    QCommandLineParser parser;
    const CommandHelp help{
        QStringLiteral("image"),
        QStringLiteral("[FILE] [options]"),
        QStringLiteral("The firmware image as an update would write it: the built-in image, or FILE (Intel HEX,\n"
                       "S-records or a raw image of the whole user area, told by its content) loaded as a dropped\n"
                       "file is. Prints the CRC line and the image's identity; --out writes the image buffer."),
        {{QStringLiteral("Image"), {{"out", "Write the whole image buffer to FILE.", "file"}}}, TargetOptions()},
        {QStringLiteral("qm9cli image"), QStringLiteral("qm9cli image app.mot --target rx630 --rom-size 512K --out app.bin")}};
    parser.addPositionalArgument("file", "Intel HEX, S-record or raw image file instead of the built-in image.", "[FILE]");
    if (const auto done = ParseCommandLine(parser, help, arguments)) return *done;
    UpdateSettings base;
    if (parser.isSet("target")) {
        const auto t = ParseTarget(parser.value("target"));
        if (!t) return UsageError("bad --target: " + parser.value("target") + " (rx231, rx630 or rx63t)");
        base.fCPUType = *t;
    }
    if (parser.isSet("rom-size")) {
        const auto r = ParseRomSize(parser.value("rom-size"));
        if (!r) return UsageError("bad --rom-size: " + parser.value("rom-size") + " (4K .. 2M)");
        base.fROMSize = *r;
    }
    const QStringList files = parser.positionalArguments();
    if (files.size() > 1) return UsageError("image takes at most one program file");

    auto session = Session::Create([&](UpdateSettings& s, UpdateOptions& o) {
        s.fCPUType = base.fCPUType;
        s.fROMSize = base.fROMSize;
        if (!files.isEmpty()) o.fDispDebugInfo = 1;  // showing the load's outcome is this command's job
    });
    AppCore& core = *session->core;
    TFlashWrRXCont& c = *core.Controller;
    int result = kExitOk;
    if (!files.isEmpty()) {
        // A fresh, erased buffer of the target's size: bytes that no record
        // covers read 0xFF.
        core.ClearImage();
        const bool loaded = core.LoadFirmwareFile(files.front(), AppCore::IfUnusable::LeaveAsLoaded);
        if (loaded && core.LoadedImage->placed == 0)
            std::fprintf(stderr, "qm9cli: warning: %s\n", core.ImageProblem().toUtf8().constData());
        result = loaded ? kExitOk : kExitFailed;
    } else {
        session->log.append(ImageCrcLine(c.ComputeImageCrc()));
    }
    if (parser.isSet("out")) {
        QFile out(parser.value("out"));
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            out.write(reinterpret_cast<const char*>(c.ImageBuffer.data()), static_cast<qint64>(c.ImageBuffer.size())) !=
                static_cast<qint64>(c.ImageBuffer.size())) {
            session->view.showMessage(parser.value("out") + QStringLiteral(": 書き込めません (") + out.errorString() + ")");
            return kExitFailed;
        }
    }
    return result;
}

const CommandRegistrar registrar({"image", "Show the image CRC; write the image buffer (--out).", &runImage});

}  // namespace
}  // namespace qm9::cli
