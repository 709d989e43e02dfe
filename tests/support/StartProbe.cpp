// The program's run without a user, for tests that watch it as a process: the folder is
// the first argument, every message is written to standard output (caption, a tab, the
// text) and answered with its first button.

#include "app/Application.h"
#include "app/ProgramStart.h"
#include "platform/Dialogs.h"

#include <cstdio>

namespace {

class PrintingDialogs final : public kv::Dialogs {
public:
    int message(const QString &caption, const QString &text, kv::MsgIcon, int buttons) override
    {
        std::printf("%s\t%s\n", caption.toUtf8().constData(), text.toUtf8().constData());
        std::fflush(stdout);
        for (int b : {kv::Ok, kv::Yes, kv::No, kv::Cancel})
            if (buttons & b) return b;
        return kv::Ok;
    }
    QString openFileName(const QString &, const QString &, const QString &) override { return {}; }
};

}  // namespace

int main(int argc, char **argv)
{
    kv::Application app(argc, argv);
    if (argc < 2) return 2;
    PrintingDialogs dialogs;
    kv::setDialogs(&dialogs);
    return kv::runProgram(QString::fromLocal8Bit(argv[1]));
}
