// The phone book with 10,000 contacts: the time per keystroke of the search
// (goal: under one 60 Hz frame, 16 ms, at p99), and the save of the whole
// book against a plain copy of a file of the same size.
//   QT_QPA_PLATFORM=offscreen build/bin/bench_phonebook [contacts] [rounds]
#include "contacts/PhoneBook.h"
#include "contacts/PhoneBookWnd.h"
#include "skin/SkinResources.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace zelto;

namespace {

double Percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * (v.size() - 1) + 0.5))];
}

QByteArray Word(QRandomGenerator& r, int length)
{
    QByteArray w;
    for (int i = 0; i < length; ++i)
        w += char('a' + r.bounded(26));
    w[0] = char(w[0] - 32);
    return w;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    SkinResources::Init();
    const int count = argc > 1 ? atoi(argv[1]) : 10000;
    const int rounds = argc > 2 ? atoi(argv[2]) : 20;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("msg/ZeltoPhoneBook.csv"));

    // A book written the way the program writes it.
    QRandomGenerator r(17);
    std::vector<Contact> contacts;
    for (int i = 0; i < count; ++i)
        contacts.push_back(Contact{Word(r, 4 + r.bounded(6)), Word(r, 3 + r.bounded(6)),
                                   Word(r, 5).toLower() + "@example.com",
                                   QByteArray::number(2000000000 + r.bounded(800000000))});
    const QByteArray bytes = PhoneBook::Serialize(contacts);
    QDir().mkpath(dir.filePath(QStringLiteral("msg")));
    {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
    }

    QElapsedTimer t;
    t.start();
    PhoneBook book;
    book.Load(path);
    const double loadMs = t.nsecsElapsed() / 1e6;
    t.restart();
    CPhoneBookWnd wnd(&book, {});
    const double windowMs = t.nsecsElapsed() / 1e6;
    wnd.show();
    app.processEvents();

    // Typing names letter by letter in the search field, then clearing.
    std::vector<double> keystrokes;
    QLineEdit* search = wnd.SearchEdit();
    for (int round = 0; round < rounds; ++round) {
        const QString name = QString::fromUtf8(contacts[r.bounded(count)].FirstName);
        for (int n = 1; n <= name.size(); ++n) {
            t.restart();
            search->setText(name.left(n));
            app.processEvents(); // the repaint belongs to the keystroke
            keystrokes.push_back(t.nsecsElapsed() / 1e6);
        }
        for (int n = name.size() - 1; n >= 0; --n) {
            t.restart();
            search->setText(name.left(n));
            app.processEvents();
            keystrokes.push_back(t.nsecsElapsed() / 1e6);
        }
    }

    // Save against a plain copy of a file of the same size.
    std::vector<double> saves, copies;
    const QString copyPath = dir.filePath(QStringLiteral("copy.csv"));
    for (int i = 0; i < 15; ++i) {
        t.restart();
        book.Save();
        saves.push_back(t.nsecsElapsed() / 1e6);
        QFile::remove(copyPath);
        t.restart();
        QFile::copy(path, copyPath);
        copies.push_back(t.nsecsElapsed() / 1e6);
    }
    const double save = Percentile(saves, 0.5), copy = Percentile(copies, 0.5);

    std::printf("contacts: %d (file %.1f KiB)\n", book.Count(), bytes.size() / 1024.0);
    std::printf("load: %.2f ms; window made and filled: %.2f ms\n", loadMs, windowMs);
    std::printf("search per keystroke (%zu): p50 %.2f ms, p99 %.2f ms, max %.2f ms (goal p99 < 16 ms)\n",
                keystrokes.size(), Percentile(keystrokes, 0.5), Percentile(keystrokes, 0.99),
                Percentile(keystrokes, 1.0));
    std::printf("save p50 %.2f ms, plain file copy p50 %.2f ms: ratio %.2f\n", save, copy, save / copy);
    return 0;
}
