#include "phone/MessageBoxPrompt.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

using namespace zelto;

// The GUI's prompt as a person meets it: each box shows its text as plain
// text (a file name or a server text holding markup reads as it is), and
// Enter answers a question with its default button: No, or Yes where the
// question only confirms what the person chose.
class TestMessageBoxPrompt : public QObject {
    Q_OBJECT
private slots:
    void boxes_data();
    void boxes();
};

void TestMessageBoxPrompt::boxes_data()
{
    QTest::addColumn<int>("kind"); // 0 message, 1 question, 2 question with Yes the default
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("byDefault");
    QTest::addColumn<bool>("enterSays");
    const QByteArray markup = "The file <b>x</b> &lt;y&gt; could not be opened.";
    QTest::newRow("message") << 0 << markup << int(QMessageBox::Ok) << false;
    QTest::newRow("question") << 1 << markup << int(QMessageBox::No) << false;
    QTest::newRow("question, yes the default") << 2 << markup << int(QMessageBox::Yes) << true;
    QTest::newRow("plain words") << 2 << QByteArray("Add 1 contact from a.vcf to the phone book?")
                                 << int(QMessageBox::Yes) << true;
    QTest::newRow("whole html page") << 0 << QByteArray("<html><body><h1>502</h1></body></html>")
                                     << int(QMessageBox::Ok) << false;
}

void TestMessageBoxPrompt::boxes()
{
    QFETCH(int, kind);
    QFETCH(QByteArray, text);
    QFETCH(int, byDefault);
    QFETCH(bool, enterSays);
    CMessageBoxPrompt prompt;
    QString seenText, labelText, title;
    Qt::TextFormat format = Qt::AutoText;
    int seenDefault = -1;
    QTimer::singleShot(0, this, [&] {
        QTRY_VERIFY(qobject_cast<QMessageBox*>(QApplication::activeModalWidget()));
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        seenText = box->text();
        title = box->windowTitle();
        format = box->textFormat();
        seenDefault = box->defaultButton() ? int(box->standardButton(box->defaultButton())) : -1;
        for (QLabel* label : box->findChildren<QLabel*>()) {
            if (label->text() == box->text() && label->textFormat() == Qt::PlainText)
                labelText = label->text();
        }
        QTest::keyClick(box, Qt::Key_Return);
    });
    bool said = false;
    if (kind == 0)
        prompt.ShowMessage(text);
    else if (kind == 1)
        said = prompt.AskYesNo(text);
    else
        said = prompt.AskYesNoDefaultYes(text);
    QCOMPARE(title, QStringLiteral("Zelto Phone"));
    QCOMPARE(seenText, QString::fromUtf8(text));
    QCOMPARE(format, Qt::PlainText);
    // The label a person reads holds the text as it is, tags and all.
    QCOMPARE(labelText, QString::fromUtf8(text));
    if (kind != 0)
        QCOMPARE(seenDefault, byDefault);
    QCOMPARE(said, enterSays);
}

QTEST_MAIN(TestMessageBoxPrompt)
#include "tst_messageboxprompt.moc"
