/*
 * Passes the process arguments and standard streams to RunRegCommand.
 */
#include "RegCommand.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    // mid(1) drops the program name, so args starts at query, add or delete.
    return zelto::RunRegCommand(app.arguments().mid(1), out, err);
}
