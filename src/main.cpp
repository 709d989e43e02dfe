#include "app/Application.h"
#include "app/ProgramStart.h"
#include "platform/QtDialogs.h"

int main(int argc, char **argv)
{
    kv::Application app(argc, argv);
    kv::QtDialogs dialogs;
    kv::setDialogs(&dialogs);
    return kv::runProgram(QCoreApplication::applicationDirPath());
}
