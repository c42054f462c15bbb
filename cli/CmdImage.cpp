// qm9cli image: the firmware image as an update would write it, either the
// built-in one or a firmware file loaded as a dropped file is: CRC, the
// image's identity and an optional copy of the whole user area. No module
// and no connection: the image is a value of its own.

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
        base.cpuType = *t;
    }
    if (parser.isSet("rom-size")) {
        const auto r = ParseRomSize(parser.value("rom-size"));
        if (!r) return UsageError("bad --rom-size: " + parser.value("rom-size") + " (4K .. 2M)");
        base.romSizeIndex = *r;
    }
    const QStringList files = parser.positionalArguments();
    if (files.size() > 1) return UsageError("image takes at most one program file");

    Session session;
    const UserArea area = UserAreaFor(base.romSizeIndex);
    // What --out writes: the user area as the image (or a failed parse) left it.
    QByteArray bytes;
    auto take = [&bytes](const std::vector<uint8_t>& from) {
        bytes = QByteArray(reinterpret_cast<const char*>(from.data()), static_cast<qsizetype>(from.size()));
    };
    int result = kExitOk;
    if (!files.isEmpty()) {
        // Loaded into an erased area: bytes that no record covers read 0xFF.
        const ImageLoad load = LoadImageFile(files.front(), area);
        if (!load.message.isEmpty()) session.view.showMessage(load.message);
        for (const QString& line : load.logLines) session.log.append(line);
        if (load.image) {
            session.log.append(QStringLiteral("OK: Read ROM Data"));
            const ImageIdentity& id = load.image->identity();
            session.view.note(id.toLogLine());
            for (const QString& warning : load.warnings) session.view.note(warning);
            if (id.placed == 0)
                std::fprintf(stderr, "qm9cli: warning: %s\n", id.problemFor(area.start, area.end).toUtf8().constData());
            take(load.image->bytes());
        } else {
            session.log.append(QStringLiteral("NG: Read ROM Data"));
            // Why, where the message box did not say it.
            if (load.message.isEmpty() && !load.why.isEmpty()) session.view.showMessage(load.why);
            take(ErasedArea(area, load.wipedWith.value_or(0xFF)));
            result = kExitFailed;
        }
    } else {
        const QByteArray builtIn = AppCore::BuiltInImage();
        const FirmwareImage image = RawImage(builtIn, QStringLiteral("built-in"), area);
        session.log.append(ImageCrcLine(image.identity().crc));
        take(image.bytes());
        // A built-in image larger than the chosen area is written whole.
        if (static_cast<uint64_t>(builtIn.size()) > area.size()) bytes = builtIn;
    }
    if (parser.isSet("out")) {
        QFile out(parser.value("out"));
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(bytes) != bytes.size()) {
            session.view.showMessage(parser.value("out") + QStringLiteral(": 書き込めません (") + out.errorString() + ")");
            return kExitFailed;
        }
    }
    return result;
}

const CommandRegistrar registrar({"image", "Show the image CRC; write the image buffer (--out).", &runImage});

}  // namespace
}  // namespace qm9::cli
