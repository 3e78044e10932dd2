#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

#include <cstdlib>
#include <thread>

#include "platform/desktop_proxy.h"

using Mode = engine::ProxySetup::DesktopMode;

namespace {

const char* const kVariables[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                  "all_proxy",  "ALL_PROXY",  "no_proxy",    "NO_PROXY"};

// "mode desktop|http|https|socks|ignore,ignore|name=value,name=value", so that a
// whole reading compares as one value.
QString described(const engine::ProxySetup& s) {
    const char* mode = s.desktopMode == Mode::Manual        ? "manual"
                       : s.desktopMode == Mode::Automatic   ? "automatic"
                       : s.desktopMode == Mode::Environment ? "environment"
                                                            : "none";
    QStringList ignore;
    for (const auto& entry : s.desktopIgnore) {
        ignore << QString::fromStdString(entry);
    }
    QStringList environment;
    for (const auto& [name, value] : s.environment) {
        environment << QString::fromStdString(name + "=" + value);
    }
    return QStringLiteral("%1 %2|%3|%4|%5|%6|%7")
        .arg(mode, QString::fromStdString(s.desktop), QString::fromStdString(s.desktopHttp),
             QString::fromStdString(s.desktopHttps), QString::fromStdString(s.desktopSocks),
             ignore.join(','), environment.join(','));
}

QString readNow() {
    return described(platform::readDesktopProxy());
}

QString readOnAnotherThread() {
    QString read;
    std::thread([&read] { read = readNow(); }).join();
    return read;
}

}  // namespace

// GNOME's settings through the real GSettings, kept in a keyfile under a folder
// of the test's own and written by the gsettings command as the desktop's
// settings panel would; KDE's kioslaverc; the environment.
class DesktopProxyTest : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() {
        // Before anything reaches GIO: its settings backend is chosen once.
        QVERIFY(config_.isValid());
        qputenv("XDG_CONFIG_HOME", config_.path().toUtf8());
        qputenv("GSETTINGS_BACKEND", "keyfile");
        init();
        QVERIFY2(!QStandardPaths::findExecutable("gsettings").isEmpty(),
                 "gsettings (libglib2.0-bin) is missing");
        set("org.gnome.system.proxy", "mode", "manual");
        set("org.gnome.system.proxy", "ignore-hosts", "['localhost', '10.0.0.0/8']");
        set("org.gnome.system.proxy.http", "host", "gh.test");
        set("org.gnome.system.proxy.http", "port", "8080");
        set("org.gnome.system.proxy.http", "use-authentication", "true");
        set("org.gnome.system.proxy.http", "authentication-user", "u@x");
        set("org.gnome.system.proxy.http", "authentication-password", "p:w %");
        set("org.gnome.system.proxy.https", "host", "2001:db8::5");
        set("org.gnome.system.proxy.https", "port", "3128");
        set("org.gnome.system.proxy.socks", "host", "gx.test");
        set("org.gnome.system.proxy.socks", "port", "0");
        QFile keyfile(config_.filePath("glib-2.0/settings/keyfile"));
        QVERIFY2(keyfile.open(QIODevice::ReadOnly), qPrintable(keyfile.fileName()));
        const QByteArray written = keyfile.readAll();
        QVERIFY2(written.contains("[system/proxy/http]") && written.contains("host='gh.test'") &&
                     written.contains("mode='manual'"),
                 written.constData());
    }

    // Each test starts on GNOME with no proxy variable set.
    void init() {
        qputenv("XDG_CURRENT_DESKTOP", "GNOME");
        for (const char* name : kVariables) {
            qunsetenv(name);
        }
    }

    void gnomeManual() {
        const QString expected =
            "manual GNOME|http://u%40x:p%3Aw%20%25@gh.test:8080|http://[2001:db8::5]:3128|"
            "gx.test|localhost,10.0.0.0/8|";
        QCOMPARE(readNow(), expected);
        QCOMPARE(readOnAnotherThread(), expected);
        // The login comes back whole through the proxy's address.
        const auto route = engine::chooseProxy(platform::readDesktopProxy(), "http", "r.test");
        QVERIFY(route.proxy);
        QCOMPARE(route.proxy->user, std::string("u@x"));
        QCOMPARE(route.proxy->password, std::string("p:w %"));
    }

    // Later changes reach the radio at its next reading, as they would between
    // two Listens.
    void gnomeChanges() {
        set("org.gnome.system.proxy.http", "use-authentication", "false");
        set("org.gnome.system.proxy.https", "host", "");
        QTRY_COMPARE_WITH_TIMEOUT(
            readNow(), "manual GNOME|http://gh.test:8080||gx.test|localhost,10.0.0.0/8|", 20000);
        set("org.gnome.system.proxy", "mode", "auto");
        QTRY_COMPARE_WITH_TIMEOUT(readNow(), "automatic GNOME|||||", 20000);
        set("org.gnome.system.proxy", "mode", "none");
        QTRY_COMPARE_WITH_TIMEOUT(readNow(), "none GNOME|||||", 20000);
        set("org.gnome.system.proxy", "mode", "manual");
        QTRY_COMPARE_WITH_TIMEOUT(readNow().left(7), "manual ", 20000);
    }

    void desktopsBuiltOnGnome() {
        qputenv("XDG_CURRENT_DESKTOP", "ubuntu:GNOME");
        QVERIFY(readNow().startsWith("manual GNOME|"));
        qputenv("XDG_CURRENT_DESKTOP", "Unity");
        QVERIFY(readNow().startsWith("manual GNOME|"));
        qputenv("XDG_CURRENT_DESKTOP", "XFCE");
        QCOMPARE(readNow(), "none |||||");
    }

    void environmentDecidesAlone() {
        qputenv("https_proxy", "http://s.test:3");
        qputenv("HTTP_PROXY", "");  // empty: unset
        qputenv("no_proxy", ".lan");
        const QString withProxy = readNow();
        qunsetenv("https_proxy");
        const QString withoutProxy = readNow();
        QCOMPARE(withProxy, "none |||||https_proxy=http://s.test:3,no_proxy=.lan");
        // no_proxy alone leaves the choice to the desktop.
        QVERIFY2(
            withoutProxy.startsWith("manual GNOME|") && withoutProxy.endsWith("|no_proxy=.lan"),
            qPrintable(withoutProxy));
    }

    void kdeSettings() {
        qputenv("XDG_CURRENT_DESKTOP", "KDE");
        QCOMPARE(readNow(), "none KDE|||||");  // no kioslaverc
        writeKioslaverc(
            "[Proxy Settings]\nProxyType=1\nhttpProxy=http://kh 8080\n"
            "socksProxy=socks://kx 1080\nNoProxyFor=.lan,10.0.0.0/8\n");
        QCOMPARE(readNow(), "manual KDE|http://kh 8080||socks://kx 1080|.lan,10.0.0.0/8|");
        QCOMPARE(readOnAnotherThread(), readNow());
        // Only whole lines of the first 64 KiB: a line that ends there is read, one
        // cut there ("http://kh 80" of "http://kh 8080") is not.
        const QByteArray head = "[Proxy Settings]\nProxyType=1\n";
        const QByteArray line = "httpProxy=http://kh 8080\n";
        const auto fileOf = [&](int lineEnd) {
            const int comment = lineEnd - line.size() - head.size() - 2;
            return head + "#" + QByteArray(comment, 'x') + "\n" + line;
        };
        writeKioslaverc(fileOf(64 * 1024));
        QCOMPARE(readNow(), "manual KDE|http://kh 8080||||");
        writeKioslaverc(fileOf(64 * 1024 + 3));
        QCOMPARE(readNow(), "manual KDE|||||");
        // A pipe in its place, which nobody writes, is not waited on.
        QVERIFY(QFile::remove(config_.filePath("kioslaverc")));
        QCOMPARE(::mkfifo(QFile::encodeName(config_.filePath("kioslaverc")).constData(), 0600), 0);
        QCOMPARE(readNow(), "none KDE|||||");
    }

  private:
    void set(const char* schema, const char* key, const char* value) {
        QProcess gsettings;
        gsettings.start("gsettings", {"set", schema, key, value});
        QVERIFY(gsettings.waitForFinished(20000));
        QVERIFY2(gsettings.exitStatus() == QProcess::NormalExit && gsettings.exitCode() == 0,
                 gsettings.readAllStandardError().constData());
    }

    void writeKioslaverc(const QByteArray& text) {
        QFile file(config_.filePath("kioslaverc"));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(text), text.size());
    }

    QTemporaryDir config_;
};

QTEST_GUILESS_MAIN(DesktopProxyTest)
#include "desktop_proxy_test.moc"
