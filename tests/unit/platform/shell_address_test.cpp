/*
 * Checks how a target, taken together with a working directory, becomes a URL string. The table
 * runs against the fixed directory /work and covers what the text alone decides: scheme, host name
 * or path. The last test makes a real file, since there the answer depends on the disk.
 */
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "platform/shell.h"

using platform::shell::handlerArgument;

class ShellAddressTest : public QObject {
    Q_OBJECT
  private slots:
    void handlerArgument_data();
    void handlerArgument();
    void existingFileWinsOverHostName();
};

void ShellAddressTest::handlerArgument_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("expected");
    QTest::newRow("web address") << "http://www.site.example"
                                 << "http://www.site.example";
    QTest::newRow("web address with path") << "http://www.site.example/downexe4273.html"
                                           << "http://www.site.example/downexe4273.html";
    QTest::newRow("other scheme") << "mailto:someone@site.example"
                                  << "mailto:someone@site.example";
    QTest::newRow("bare host name") << "www.forum.example"
                                    << "http://www.forum.example";
    QTest::newRow("host with port and path") << "bbs.forum.example:8080/index"
                                             << "http://bbs.forum.example:8080/index";
    QTest::newRow("one word is a file, not a host") << "readme"
                                                    << "file:///work/readme";
    QTest::newRow("relative path") << "notes/a.txt"
                                   << "file:///work/notes/a.txt";
    QTest::newRow("absolute path") << "/tmp/a b.txt"
                                   << "file:///tmp/a%20b.txt";
    QTest::newRow("a leading dash cannot pass for an option") << "--help"
                                                              << "file:///work/--help";
    QTest::newRow("host name with a bad label is a file") << "-bad.example"
                                                          << "file:///work/-bad.example";
}

void ShellAddressTest::handlerArgument() {
    QFETCH(QString, target);
    QFETCH(QString, expected);
    // The leading :: is needed: inside the class the bare name finds the test slot, not the
    // function under test.
    QCOMPARE(::handlerArgument(target, QStringLiteral("/work")), expected);
}

void ShellAddressTest::existingFileWinsOverHostName() {
    QTemporaryDir dir;
    // The name has the dotted form of a host name; the file only has to exist, so it is left
    // empty.
    QFile f(dir.filePath(QStringLiteral("notes.txt")));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    QCOMPARE(::handlerArgument(QStringLiteral("notes.txt"), dir.path()),
             QUrl::fromLocalFile(f.fileName()).toString(QUrl::FullyEncoded));
}

QTEST_APPLESS_MAIN(ShellAddressTest)
#include "shell_address_test.moc"
