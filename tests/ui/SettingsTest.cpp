// SPDX-License-Identifier: GPL-3.0-or-later
// What the window remembers between runs: its size (not its place), the
// splitter, the list's column widths, the open dialog's folder, the output
// folder and the recent archives; and a settings file that is damaged or
// holds values of the wrong kind, which the window does without.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QSplitter>
#include <QTest>

#include "UiFixtures.h"

using namespace uitest;

class TestSettings : public QObject {
    Q_OBJECT

  private slots:
    // First: Qt keeps the user's settings folder from its first use.
    void unreadableKindsOfFileAreNotRead_data();
    void unreadableKindsOfFileAreNotRead();
    void restoredInANewWindow_data();
    void restoredInANewWindow();
    void conversionsRemembered();
    void recentArchivesOrder();
    void openFromRecentArchives();
    void goneArchiveDropped();
    void damagedFileGivesDefaults_data();
    void damagedFileGivesDefaults();
    void folderInPlaceOfTheFile();
    void oddPathsKept();
    void unusableValuesIgnoredOneByOne_data();
    void unusableValuesIgnoredOneByOne();
};

namespace {

QString SettingsFile(const TempDir& dir) {
    return Q(dir / "settings.ini");
}

QString Shown(const QList<int>& values) {
    QStringList texts;
    for (int value : values)
        texts << QString::number(value);
    return texts.join(u',');
}

QList<int> ColumnWidths(const MainWindow& window) {
    QList<int> widths;
    for (int c = 0; c < 5; ++c)
        widths << window.fileList->header()->sectionSize(c);
    return widths;
}

// The full paths the "Recent archives" menu lists, top to bottom.
QStringList RecentArchives(const MainWindow& window) {
    QStringList paths;
    for (const QAction* action : window.recentArchivesMenu->actions())
        paths << action->toolTip();
    return paths;
}

QAction* RecentItem(const MainWindow& window, const QString& path) {
    for (QAction* action : window.recentArchivesMenu->actions())
        if (action->toolTip() == path) return action;
    return nullptr;
}

// The folder the open dialog starts in (the dialog is cancelled).
QString OpenDialogStart(TWindow& w) {
    w.platform.OpenAnswers.push_back(std::nullopt);
    w.main->chooseAndOpenArchive();
    return w.platform.OpenDialogStarts.isEmpty() ? QStringLiteral("(none)")
                                                 : w.platform.OpenDialogStarts.last();
}

// What a window starts with, one line per remembered thing.
QStringList Remembered(TWindow& w) {
    w.main->show();
    if (!QTest::qWaitForWindowExposed(w.main.get())) return {QStringLiteral("not shown")};
    return {QStringLiteral("size=%1x%2").arg(w.main->width()).arg(w.main->height()),
            QStringLiteral("splitter=") + Shown(w.main->splitter->sizes()),
            QStringLiteral("columns=") + Shown(ColumnWidths(*w.main)),
            QStringLiteral("open=") + OpenDialogStart(w),
            QStringLiteral("output=") + w.extract->outputFolderEdit->text(),
            QStringLiteral("recent=") + RecentArchives(*w.main).join(u';'),
            QStringLiteral("recent menu enabled=") +
                QString::fromLatin1(w.main->recentArchivesMenu->menuAction()->isEnabled() ? "yes"
                                                                                          : "no")};
}

// What a window without settings starts with.
QStringList Defaults() {
    TWindow plain;
    return Remembered(plain);
}

void WriteBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

QByteArray ReadBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

void TestSettings::restoredInANewWindow_data() {
    QTest::addColumn<bool>("byExit"); // ended by File > Exit, else by closing the window
    QTest::newRow("window closed") << false;
    QTest::newRow("Exit") << true;
}

void TestSettings::restoredInANewWindow() {
    QFETCH(bool, byExit);
    TempDir dir;
    const QString archives = Q(dir / "archives");
    const QString out = Q(dir / "out");
    QVERIFY(QDir().mkpath(archives));
    QVERIFY(QDir().mkpath(out));
    TempDir archiveDir;
    const QString archive =
        WriteArchive(archiveDir, "t.bsa", {MakeFolder("a", {"x.txt", "y.txt"})});
    const QString moved = archives + QStringLiteral("/t.bsa");
    QVERIFY(QFile::copy(archive, moved));

    QList<int> splitterSizes;
    {
        TWindowSettings settings(SettingsFile(dir));
        TWindow w(&settings);
        w.main->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.main.get()));
        w.main->resize(640, 480);
        w.main->move(w.main->pos() + QPoint(40, 30));
        QTRY_COMPARE(w.main->splitter->width(), 640);
        w.main->splitter->setSizes({300, 640 - 300 - w.main->splitter->handleWidth()});
        w.main->fileList->header()->resizeSection(0, 150);
        w.main->fileList->header()->resizeSection(2, 95);
        splitterSizes = w.main->splitter->sizes();
        QCOMPARE(splitterSizes.first(), 300);

        w.platform.OpenAnswers.push_back(moved);
        w.main->chooseAndOpenArchive();
        QVERIFY(w.main->currentArchive);
        ClickNode(*w.main, {"a"});
        w.platform.OnModal = [&](QDialog*) {
            w.extract->outputFolderEdit->setText(out);
            w.extract->extractButton->click();
        };
        w.main->extractFolder();
        QCOMPARE(w.platform.Messages, QStringList{QStringLiteral("Complete")});

        if (byExit) {
            w.main->exitProgram();
            QCOMPARE(w.platform.Terminations, 1);
        } else {
            QVERIFY(w.main->close());
        }
    }

    // Only these are written: no place on the screen, nothing else.
    {
        QSettings file(SettingsFile(dir), QSettings::IniFormat);
        QStringList keys = file.allKeys();
        keys.sort();
        QCOMPARE(keys, QStringList({"ExtractDialog/OutputFolder", "MainWindow/ColumnWidths",
                                    "MainWindow/OpenFolder", "MainWindow/RecentArchives",
                                    "MainWindow/Size", "MainWindow/SplitterSizes"}));
    }

    TWindowSettings settings(SettingsFile(dir));
    TWindow w(&settings);
    w.main->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.main.get()));
    QCOMPARE(w.main->size(), QSize(640, 480));
    QCOMPARE(w.main->splitter->sizes(), splitterSizes);
    QCOMPARE(ColumnWidths(*w.main), QList<int>({150, 50, 95, 70, 75}));
    // Centred on the screen as a new window is, not where the last one was.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QCOMPARE(w.main->pos(), area.center() - QPoint(640 / 2, 480 / 2));
    QCOMPARE(OpenDialogStart(w), archives);
    QCOMPARE(w.extract->outputFolderEdit->text(), out);
    // The folder picker starts at the remembered output folder too.
    w.platform.FolderAnswers.push_back(std::nullopt);
    w.extract->browseButton->click();
    QCOMPARE(w.platform.FolderPickerStarts, QStringList{out});
    QCOMPARE(RecentArchives(*w.main), QStringList{moved});
}

void TestSettings::recentArchivesOrder() {
    TempDir dir;
    TempDir archives;
    QStringList paths;
    // Names that differ in case only are two archives; '&' is shown as it is.
    for (const char* name : {"one.bsa", "ONE.bsa", "a&b.bsa", "c.bsa", "d.bsa", "e.bsa", "f.bsa",
                             "g.bsa", "h.bsa", "i.bsa"})
        paths << WriteArchive(archives, name, {MakeFolder("x", {"y"})});
    WriteBytes(Q(archives / "not-an-archive.bsa"), "not an archive");

    TWindowSettings settings(SettingsFile(dir));
    TWindow w(&settings);
    QVERIFY(!w.main->recentArchivesMenu->menuAction()->isEnabled());
    for (int i = 0; i < 3; ++i)
        w.main->openArchive(paths[i]);
    QCOMPARE(RecentArchives(*w.main), QStringList({paths[2], paths[1], paths[0]}));
    QVERIFY(w.main->recentArchivesMenu->menuAction()->isEnabled());
    // Numbered for the keyboard; an '&' in a name is not taken for a key.
    const QList<QAction*> items = w.main->recentArchivesMenu->actions();
    QCOMPARE(items[0]->text(), QStringLiteral("&1 ") + QString(paths[2]).replace("&", "&&"));
    QCOMPARE(QKeySequence::mnemonic(items[0]->text()).toString(), QStringLiteral("Alt+1"));
    QCOMPARE(QKeySequence::mnemonic(items[2]->text()).toString(), QStringLiteral("Alt+3"));
    // Written at once, not when the window closes.
    QVERIFY(ReadBytes(SettingsFile(dir)).contains(paths[2].toUtf8()));

    // Opened again: to the top, not twice. A failed load is not listed.
    w.main->openArchive(paths[0]);
    w.main->openArchive(Q(archives / "not-an-archive.bsa"));
    QCOMPARE(w.platform.Messages.size(), 1);
    QCOMPARE(RecentArchives(*w.main), QStringList({paths[0], paths[2], paths[1]}));

    // A relative name (from the command line) is listed by its full path.
    const QString here = QDir::currentPath();
    QVERIFY(QDir::setCurrent(Q(archives.path())));
    w.main->openArchive(QStringLiteral("./c.bsa"));
    QVERIFY(QDir::setCurrent(here));
    QCOMPARE(RecentArchives(*w.main).first(), paths[3]);

    // The newest eight.
    for (int i = 4; i < paths.size(); ++i)
        w.main->openArchive(paths[i]);
    QStringList newest;
    for (int i = paths.size() - 1; i >= 4; --i)
        newest << paths[i];
    newest << paths[3] << paths[0];
    QCOMPARE(RecentArchives(*w.main), newest);

    // And so in the next window.
    TWindowSettings again(SettingsFile(dir));
    TWindow next(&again);
    QCOMPARE(RecentArchives(*next.main), newest);
}

void TestSettings::openFromRecentArchives() {
    TempDir dir;
    TempDir archives;
    const QString first = WriteArchive(archives, "first.bsa", {MakeFolder("f", {"1"})});
    const QString second = WriteArchive(archives, "second.bsa", {MakeFolder("s", {"2"})});
    TWindowSettings settings(SettingsFile(dir));
    TWindow w(&settings);
    w.main->openArchive(first);
    w.main->openArchive(second);

    RecentItem(*w.main, first)->trigger();
    QVERIFY(w.main->currentArchive);
    QCOMPARE(Q(w.main->currentArchive->getFileName(false)), QStringLiteral("first.bsa"));
    QCOMPARE(DumpTree(*w.main), QStringLiteral("first.bsa[f*]"));
    QCOMPARE(RecentArchives(*w.main), QStringList({first, second}));
    QVERIFY(w.platform.Messages.isEmpty());
    // The items replaced go in the event loop; the new ones work.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    RecentItem(*w.main, second)->trigger();
    QCOMPARE(DumpTree(*w.main), QStringLiteral("second.bsa[s*]"));
}

void TestSettings::goneArchiveDropped() {
    TempDir dir;
    TempDir archives;
    const QString kept = WriteArchive(archives, "kept.bsa", {MakeFolder("k", {"1"})});
    const QString gone = WriteArchive(archives, "gone.bsa", {MakeFolder("g", {"2"})});
    TWindowSettings settings(SettingsFile(dir));
    TWindow w(&settings);
    w.main->openArchive(gone);
    w.main->openArchive(kept);
    QVERIFY(QFile::remove(gone));
    const QString status = w.main->statusText();

    RecentItem(*w.main, gone)->trigger();
    QCOMPARE(w.platform.Messages,
             QStringList{QStringLiteral("File \"") + gone +
                         QStringLiteral("\" no longer exists.\nIt has been removed from the "
                                        "recent archives.")});
    QCOMPARE(w.platform.Boxes.first().Icon, TMessageIcon::Information);
    // No open was tried: the archive shown stays.
    QCOMPARE(Q(w.main->currentArchive->getFileName(false)), QStringLiteral("kept.bsa"));
    QCOMPARE(w.main->statusText(), status);
    QCOMPARE(RecentArchives(*w.main), QStringList{kept});
    QVERIFY(!ReadBytes(SettingsFile(dir)).contains("gone.bsa"));

    // The last one gone leaves the menu empty and disabled.
    w.main->closeArchive();
    QVERIFY(QFile::remove(kept));
    RecentItem(*w.main, kept)->trigger();
    QCOMPARE(w.platform.Messages.size(), 2);
    QVERIFY(RecentArchives(*w.main).isEmpty());
    QVERIFY(!w.main->recentArchivesMenu->menuAction()->isEnabled());
}

void TestSettings::unreadableKindsOfFileAreNotRead_data() {
    // A settings file that no reading may touch: the window starts at once
    // as without it. Both a file named by the caller and the user's own,
    // found where Qt keeps it.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("usersOwn");
    for (bool own : {false, true}) {
        const QString which = own ? QStringLiteral("the user's own: ") : QStringLiteral("named: ");
        QTest::newRow(qPrintable(which + "a FIFO")) << "fifo" << own;
        QTest::newRow(qPrintable(which + "1 GB, sparse")) << "huge" << own;
        QTest::newRow(qPrintable(which + "just over 1 MB")) << "over" << own;
    }
}

void TestSettings::unreadableKindsOfFileAreNotRead() {
    QFETCH(QString, kind);
    QFETCH(bool, usersOwn);
    TempDir dir;
    QString file = SettingsFile(dir);
    const QByteArray configHome = qgetenv("XDG_CONFIG_HOME");
    const QString organization = QCoreApplication::organizationName();
    const QString application = QCoreApplication::applicationName();
    struct TRestore {
        QByteArray configHome;
        QString organization, application;
        ~TRestore() {
            if (configHome.isNull())
                qunsetenv("XDG_CONFIG_HOME");
            else
                qputenv("XDG_CONFIG_HOME", configHome);
            QCoreApplication::setOrganizationName(organization);
            QCoreApplication::setApplicationName(application);
        }
    } restore{configHome, organization, application};
    if (usersOwn) {
        // One folder for every row: Qt keeps the first it finds.
        static const TempDir configHome;
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(configHome / "config"));
        QCoreApplication::setOrganizationName(QStringLiteral("Pelkran"));
        QCoreApplication::setApplicationName(QStringLiteral("Pelkran"));
        file = Q(configHome / "config/Pelkran/Pelkran.ini");
        QFile::remove(file);
        // Where Qt itself keeps it (asked while there is no file to read).
        QCOMPARE(QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Pelkran"),
                           QStringLiteral("Pelkran"))
                     .fileName(),
                 file);
        QVERIFY(QDir().mkpath(QFileInfo(file).absolutePath()));
    }
    const QByteArray path = QFile::encodeName(file);
    if (kind == "fifo") {
        QCOMPARE(::mkfifo(path.constData(), 0600), 0);
    } else {
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        QVERIFY(fd >= 0);
        const off_t size = kind == "huge" ? off_t{1} << 30 : (off_t{1} << 20) + 1;
        const bool sized = ::ftruncate(fd, size) == 0;
        ::close(fd);
        QVERIFY(sized);
    }
    const QStringList defaults = Defaults();

    // A guard against the hang being back: a reader stuck on the FIFO is
    // let go (a writer opens it and closes it at once) after a long while,
    // and the test fails.
    std::mutex guard;
    std::condition_variable done;
    bool finished = false;
    std::atomic<bool> hung{false};
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> lock(guard);
        if (done.wait_for(lock, std::chrono::seconds(60), [&] { return finished; })) return;
        hung = true;
        if (kind == "fifo")
            while (!finished) {
                const int writer = ::open(path.constData(), O_WRONLY | O_NONBLOCK);
                if (writer >= 0) ::close(writer);
                lock.unlock();
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                lock.lock();
            }
    });
    std::unique_ptr<TWindowSettings> settings =
        usersOwn ? std::make_unique<TWindowSettings>() : std::make_unique<TWindowSettings>(file);
    {
        std::lock_guard<std::mutex> lock(guard);
        finished = true;
    }
    done.notify_all();
    watchdog.join();
    QVERIFY2(!hung, "reading the settings file hung");

    TWindow w(settings.get());
    QCOMPARE(Remembered(w), defaults);
    // This run's settings are written in its place, and read back.
    w.main->resize(600, 450);
    QVERIFY(w.main->close());
    QVERIFY(QFileInfo(file).isFile());
    QVERIFY(QFileInfo(file).size() < (1 << 20));
    TWindowSettings again(file);
    TWindow next(&again);
    QCOMPARE(next.main->size(), QSize(600, 450));
}

void TestSettings::damagedFileGivesDefaults_data() {
    QTest::addColumn<QByteArray>("bytes"); // the settings file; null for none at all
    std::mt19937 random(7);
    QByteArray noise;
    for (int i = 0; i < 8192; ++i)
        noise += static_cast<char>(random() & 0xFF);
    QTest::newRow("no file") << QByteArray();
    QTest::newRow("empty file") << QByteArray("");
    QTest::newRow("random bytes") << noise;
    QTest::newRow("random bytes after the section") << QByteArray("[MainWindow]\nSize=") + noise;
    QTest::newRow("zero bytes") << QByteArray(4096, '\0');
    QTest::newRow("section and value left open")
        << QByteArray("[MainWindow\nSize=@Size(640 480\nSplitterSizes=\"250, 387\n");
    // The reader cannot parse the file: what it made of the rest is not used.
    QTest::newRow("good values beside a section left open")
        << QByteArray("[Broken\n[MainWindow]\nSize=@Size(640 480)\nSplitterSizes=250, 387\n");
    QTest::newRow("values of unknown and broken types")
        << QByteArray("[MainWindow]\nSize=@Variant(\\0\\0\\0\\x7f\\0\\0\\0\\0)\n"
                      "SplitterSizes=@Variant(\\0\\0\\0\\x7f\\xff\\xff\\xff\\xff)\n"
                      "ColumnWidths=@Variant(\\0\\0\\0\\t\\xff\\xff\\xff\\xff)\n"
                      "RecentArchives=@ByteArray(\\xff\\xfe)\n"
                      "OpenFolder=@Invalid()\n[ExtractDialog]\nOutputFolder=@Size(\n");
    QTest::newRow("a very long line")
        << QByteArray("[MainWindow]\nSize=") + QByteArray(1 << 20, 'x');
    // Serialized values claiming 2^32 items, spelt every way the reader
    // would still decode them.
    const QByteArray huge("(\\0\\0\\0\\t\\xff\\xff\\xff\\xff)");
    QTest::newRow("a serialized list") << "[MainWindow]\nColumnWidths=@Variant" + huge + '\n';
    QTest::newRow("a serialized date") << "[MainWindow]\nColumnWidths=@DateTime" + huge + '\n';
    QTest::newRow("an escaped @") << "[MainWindow]\nColumnWidths=\\x40Variant" + huge + '\n';
    QTest::newRow("an octal @") << "[MainWindow]\nColumnWidths=\\100Variant" + huge + '\n';
    QTest::newRow("a tag split by quotes")
        << "[MainWindow]\nColumnWidths=\"@Vari\" \"ant" + huge + "\"\n";
    QTest::newRow("a tag split by a line continuation")
        << "[MainWindow]\nColumnWidths=@Vari\\\r\nant" + huge + '\n';
    QTest::newRow("a tag split by an unknown escape")
        << "[MainWindow]\nColumnWidths=@Vari\\Zant" + huge + '\n';
    QTest::newRow("a serialized list item")
        << "[MainWindow]\nRecentArchives=/a.bsa, @Variant" + huge + '\n';
}

void TestSettings::damagedFileGivesDefaults() {
    QFETCH(QByteArray, bytes);
    TempDir dir;
    if (!bytes.isNull()) WriteBytes(SettingsFile(dir), bytes);
    const QStringList defaults = Defaults();
    {
        TWindowSettings settings(SettingsFile(dir));
        TWindow w(&settings);
        QCOMPARE(Remembered(w), defaults);
        QCOMPARE(w.main->pos(), TWindow().main->pos());
        // What this run leaves is written and read back whole.
        w.main->resize(600, 450);
        QVERIFY(w.main->close());
    }
    TWindowSettings settings(SettingsFile(dir));
    TWindow w(&settings);
    QCOMPARE(w.main->size(), QSize(600, 450));
}

void TestSettings::folderInPlaceOfTheFile() {
    // Nothing can be read or written there; the window does without.
    TempDir dir;
    QVERIFY(QDir().mkpath(SettingsFile(dir)));
    const QStringList defaults = Defaults();
    TWindowSettings settings(SettingsFile(dir));
    TWindow w(&settings);
    QCOMPARE(Remembered(w), defaults);
    TempDir archives;
    w.main->openArchive(WriteArchive(archives, "a.bsa", {MakeFolder("x", {"y"})}));
    QVERIFY(w.main->currentArchive);
    QVERIFY(RecentArchives(*w.main).isEmpty());
    QVERIFY(w.main->close());
    QVERIFY(QFileInfo(SettingsFile(dir)).isDir());
}

void TestSettings::oddPathsKept() {
    // Names the ini file has to quote or escape come back as they were; a
    // name with a control character, or one that would read as a serialized
    // value, is not remembered, and the file stays good for the rest.
    TempDir dir;
    TempDir root;
    const QString odd = Q(root / "odd, \"folder\" \\ ;#=[x]");
    QVERIFY(QDir().mkpath(odd));
    const QStringList kept{QStringLiteral("a,b.bsa"),         QStringLiteral("q\"uote.bsa"),
                           QStringLiteral("back\\slash.bsa"), QStringLiteral("@first.bsa"),
                           QStringLiteral("ünïcödé ✓.bsa"),   QStringLiteral("x=y;z#w.bsa")};
    const QStringList refused{QStringLiteral("tab\there.bsa"), QStringLiteral("@Variant(1).bsa")};
    QStringList expected;
    {
        TWindowSettings settings(SettingsFile(dir));
        TWindow w(&settings);
        for (const QString& name : kept + refused) {
            const QString path = odd + u'/' + name;
            testbsa::WriteFile(path.toStdString(), testbsa::Build({MakeFolder("x", {"y"})}).bytes);
            w.main->openArchive(path);
            QVERIFY2(w.main->currentArchive, qPrintable(name));
            if (kept.contains(name)) expected.prepend(path);
        }
        // Opened again from the dialog, which is left in that folder.
        const QString first = odd + QStringLiteral("/a,b.bsa");
        w.platform.OpenAnswers.push_back(first);
        w.main->chooseAndOpenArchive();
        expected.removeAll(first);
        expected.prepend(first);
        w.main->resize(600, 450);
        QVERIFY(w.main->close());
    }
    TWindowSettings settings(SettingsFile(dir));
    TWindow w(&settings);
    QCOMPARE(RecentArchives(*w.main), expected);
    QCOMPARE(OpenDialogStart(w), odd);
    QCOMPARE(w.main->size(), QSize(600, 450));
}

void TestSettings::unusableValuesIgnoredOneByOne_data() {
    // Each row spoils one value of a file whose others are good; $DIR is
    // the temporary folder. The spoilt one is as with nothing stored
    // ("default"), or what is usable of it.
    QTest::addColumn<QString>("key");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QString>("expected");
    const QString size = QStringLiteral("MainWindow/Size");
    QTest::newRow("size -5") << size << QByteArray("@Size(-5 480)") << "default";
    QTest::newRow("size 10^9") << size << QByteArray("@Size(1000000000 480)") << "default";
    QTest::newRow("size too small") << size << QByteArray("@Size(10 10)") << "default";
    QTest::newRow("size as a word") << size << QByteArray("wide") << "default";
    QTest::newRow("size as a number") << size << QByteArray("640") << "default";
    QTest::newRow("size as a list") << size << QByteArray("640, 480") << "default";
    const QString splitter = QStringLiteral("MainWindow/SplitterSizes");
    QTest::newRow("splitter words") << splitter << QByteArray("left, right") << "default";
    QTest::newRow("splitter one pane") << splitter << QByteArray("250") << "default";
    QTest::newRow("splitter three panes") << splitter << QByteArray("250, 100, 100") << "default";
    QTest::newRow("splitter -5") << splitter << QByteArray("-5, 400") << "default";
    QTest::newRow("splitter 10^9") << splitter << QByteArray("1000000000, 400") << "default";
    QTest::newRow("splitter as bytes")
        << splitter << QByteArray("@ByteArray(250 387)") << "default";
    const QString columns = QStringLiteral("MainWindow/ColumnWidths");
    QTest::newRow("columns some usable")
        << columns << QByteArray("150, -5, 90, x") << "columns=150,50,90,70,75";
    QTest::newRow("columns 10^9") << columns << QByteArray("1000000000, 60")
                                  << "columns=223,60,70,70,75";
    QTest::newRow("columns of the wrong type") << columns << QByteArray("@Size(1 2)") << "default";
    QTest::newRow("columns more than there are")
        << columns << QByteArray("150, 60, 90, 80, 85, 99, 99") << "columns=150,60,90,80,85";
    const QString open = QStringLiteral("MainWindow/OpenFolder");
    QTest::newRow("open folder gone") << open << QByteArray("$DIR/gone") << "default";
    QTest::newRow("open folder relative") << open << QByteArray("open") << "default";
    QTest::newRow("open folder a file") << open << QByteArray("$DIR/a.bsa") << "default";
    QTest::newRow("open folder a list") << open << QByteArray("$DIR/open, $DIR/open") << "default";
    QTest::newRow("open folder a size") << open << QByteArray("@Size(1 2)") << "default";
    const QString output = QStringLiteral("ExtractDialog/OutputFolder");
    QTest::newRow("output folder gone") << output << QByteArray("$DIR/gone") << "default";
    QTest::newRow("output folder a list") << output << QByteArray("$DIR/out, x") << "default";
    QTest::newRow("output folder bytes")
        << output << QByteArray("@ByteArray($DIR/out)") << "default";
    const QString recent = QStringLiteral("MainWindow/RecentArchives");
    QTest::newRow("recent of the wrong type") << recent << QByteArray("@Size(1 2)") << "default";
    QTest::newRow("recent relative, empty and repeated entries")
        << recent << QByteArray("relative.bsa, $DIR/a.bsa, , $DIR/a.bsa, $DIR/b.bsa")
        << "recent=$DIR/a.bsa;$DIR/b.bsa";
    QTest::newRow("recent more than eight")
        << recent
        << QByteArray("$DIR/1, $DIR/2, $DIR/3, $DIR/4, $DIR/5, $DIR/6, $DIR/7, $DIR/8, $DIR/9")
        << "recent=$DIR/1;$DIR/2;$DIR/3;$DIR/4;$DIR/5;$DIR/6;$DIR/7;$DIR/8";
}

void TestSettings::unusableValuesIgnoredOneByOne() {
    QFETCH(QString, key);
    QFETCH(QByteArray, value);
    QFETCH(QString, expected);
    TempDir dir;
    const QString base = Q(dir.path());
    QVERIFY(QDir().mkpath(base + QStringLiteral("/open")));
    QVERIFY(QDir().mkpath(base + QStringLiteral("/out")));
    WriteBytes(base + QStringLiteral("/a.bsa"), "a");

    QMap<QString, QByteArray> values{
        {QStringLiteral("MainWindow/Size"), "@Size(640 480)"},
        {QStringLiteral("MainWindow/SplitterSizes"), "250, 387"},
        {QStringLiteral("MainWindow/ColumnWidths"), "150, 60, 90, 80, 85"},
        {QStringLiteral("MainWindow/OpenFolder"), "$DIR/open"},
        {QStringLiteral("MainWindow/RecentArchives"), "$DIR/a.bsa, $DIR/b.bsa"},
        {QStringLiteral("ExtractDialog/OutputFolder"), "$DIR/out"},
    };
    values[key] = value;
    QByteArray text;
    QString section;
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
        const QString group = it.key().section(u'/', 0, 0);
        if (group != section) text += '[' + group.toUtf8() + "]\n";
        section = group;
        text += it.key().section(u'/', 1).toUtf8() + '=' + it.value() + '\n';
    }
    WriteBytes(SettingsFile(dir), text.replace("$DIR", base.toUtf8()));

    QStringList want{QStringLiteral("size=640x480"),
                     QStringLiteral("splitter=250,387"),
                     QStringLiteral("columns=150,60,90,80,85"),
                     QStringLiteral("open=") + base + QStringLiteral("/open"),
                     QStringLiteral("output=") + base + QStringLiteral("/out"),
                     QStringLiteral("recent=") + base + QStringLiteral("/a.bsa;") + base +
                         QStringLiteral("/b.bsa"),
                     QStringLiteral("recent menu enabled=yes")};
    const QStringList defaults = Defaults();
    // The lines of want, in order, and the key each comes from.
    const int spoilt =
        QStringList{
            "MainWindow/Size",       "MainWindow/SplitterSizes",   "MainWindow/ColumnWidths",
            "MainWindow/OpenFolder", "ExtractDialog/OutputFolder", "MainWindow/RecentArchives"}
            .indexOf(key);
    QVERIFY(spoilt >= 0);
    if (expected == QStringLiteral("default")) {
        want[spoilt] = defaults[spoilt];
        if (spoilt == 5) want[6] = defaults[6];
    } else {
        want[spoilt] = QString(expected).replace(QStringLiteral("$DIR"), base);
    }
    // The tree keeps its width when the window's differs from the one the
    // sizes were left for; the list takes the rest.
    TWindowSettings settings(SettingsFile(dir));
    TWindow w(&settings);
    const QStringList got = Remembered(w);
    const int panes = w.main->splitter->width() - w.main->splitter->handleWidth();
    if (spoilt == 0) want[1] = QStringLiteral("splitter=250,%1").arg(panes - 250);
    if (spoilt == 1) want[1] = QStringLiteral("splitter=215,%1").arg(panes - 215);
    QCOMPARE(got, want);
}

void TestSettings::conversionsRemembered() {
    TempDir dir;
    TempDir archiveDir;
    const QString archive = WriteArchive(archiveDir, "t.bsa", {MakeFolder("a", {"x.txt"})});
    const QString out = Q(dir / "out");
    QVERIFY(QDir().mkpath(out));
    {
        TWindowSettings settings(SettingsFile(dir));
        TWindow w(&settings);
        w.main->openArchive(archive);
        // The check boxes as a run used them, and the drag's toggles as set.
        w.extract->setFolders(w.main->currentArchive->getFolders());
        w.extract->outputFolderEdit->setText(out);
        w.extract->setConversions({.ToPng = true, .SplitFuz = true});
        w.extract->extractButton->click();
        w.main->dragConversions->ToWav->setChecked(true);
    }
    {
        TWindowSettings settings(SettingsFile(dir));
        TWindow w(&settings);
        const TConvertOptions boxes = w.extract->conversions();
        QVERIFY(boxes.ToPng && !boxes.ToWav && boxes.SplitFuz);
        const TConvertOptions drag = w.main->dragConversions->Options();
        QVERIFY(!drag.ToPng && drag.ToWav && !drag.SplitFuz);
        // All off again: nothing of them is left in the file.
        w.main->dragConversions->ToWav->setChecked(false);
        QVERIFY(!settings.Conversions(QStringLiteral("Drag")).ToWav);
    }
    QSettings file(SettingsFile(dir), QSettings::IniFormat);
    QVERIFY(!file.childGroups().contains(QStringLiteral("Drag")));
}

QTEST_MAIN(TestSettings)
#include "SettingsTest.moc"
