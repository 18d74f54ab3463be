// SPDX-License-Identifier: GPL-3.0-or-later
// Long work off the window's thread: while an archive loads or the
// extraction dialog writes files, the window goes on handling its events.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "BackgroundWork.h"
#include "UiFixtures.h"

using namespace uitest;

namespace {

// Seen from the work: the first time it reads the tick counter on a thread
// other than the window's, it waits until the window's thread has handled an
// event posted before the work began. A window that did the work itself could
// never handle it. The limit only turns such a hang into a failure.
struct TProbe {
    const std::thread::id window = std::this_thread::get_id();
    std::atomic<bool> handled{false};
    bool checked = false; // written by the work, read after it
    bool sawHandled = false;

    void Post() {
        QTimer::singleShot(0, qApp, [this] { handled = true; });
    }
    void OnTick() {
        if (std::this_thread::get_id() == window || checked) return;
        checked = true;
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!handled && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        sawHandled = handled;
    }
};

} // namespace

class TestBackground : public QObject {
    Q_OBJECT

  private slots:
    void windowHandlesEventsMeanwhile_data();
    void windowHandlesEventsMeanwhile();
    void abandonedWorkGoesOnAlone();
};

void TestBackground::windowHandlesEventsMeanwhile_data() {
    QTest::addColumn<QString>("command");
    QTest::newRow("open") << "open";
    QTest::newRow("extract with subfolders") << "folders";
    QTest::newRow("extract selected files") << "files";
}

void TestBackground::windowHandlesEventsMeanwhile() {
    QFETCH(QString, command);
    TempDir dir;
    const QString path =
        WriteArchive(dir, "t.bsa", {MakeFolder("a", {"x", "y"}), MakeFolder("b\\c", {"z"})});
    const QString out = QString::fromStdString(dir / "out");
    QVERIFY(QDir().mkdir(out));
    TWindow w;
    TProbe probe;
    if (command != "open") {
        w.main->openArchive(path);
        ClickNode(*w.main, {"a"});
        SelectRows(*w.main, {0, 1});
        SelectNode(*w.main, NodeAt(*w.main, {}));
    }
    w.platform.OnTick = [&] { probe.OnTick(); };
    w.platform.OnModal = [&](QDialog*) {
        w.extract->outputFolderEdit->setText(out);
        probe.Post();
        w.extract->extractButton->click();
    };
    if (command == "open") {
        probe.Post();
        w.main->openArchive(path);
        QCOMPARE(DumpTree(*w.main), QStringLiteral("t.bsa[a*,b[c*]]"));
    } else if (command == "folders") {
        w.main->extractWithSubfoldersAction->trigger();
        QCOMPARE(w.platform.Messages, QStringList{"Complete"});
        QVERIFY(QFile::exists(out + "/b/c/z"));
    } else {
        w.main->extractFilesAction->trigger();
        QCOMPARE(w.platform.Messages, QStringList{"Complete"});
        QVERIFY(QFile::exists(out + "/y"));
    }
    QVERIFY(probe.checked);
    QVERIFY(probe.sawHandled);
    QVERIFY(!w.main->busy());
    QVERIFY(!w.extract->running());
}

void TestBackground::abandonedWorkGoesOnAlone() {
    // Work that waits on something that does not come: the owner abandons
    // it and goes on at once; the work, let through later, ends alone and
    // reaches the owner no more.
    struct TGate {
        std::mutex lock;
        std::condition_variable opened;
        bool open = false;
        std::atomic<bool> taskRan{false};
        std::atomic<bool> ended{false};
    };
    auto gate = std::make_shared<TGate>();
    TBackgroundWork work;
    const std::shared_ptr<TWorkLink> link = work.Link();
    QTimer::singleShot(50, &work, [&] { work.Abandon(); });
    const bool ended = work.Run([gate, link] {
        {
            std::unique_lock<std::mutex> guard(gate->lock);
            gate->opened.wait(guard, [&] { return gate->open; });
        }
        link->OnOwner([gate] { gate->taskRan = true; });
        gate->ended = true;
    });
    QVERIFY(!ended);
    QCOMPARE(TBackgroundWork::AbandonedRunning(), 1);
    {
        std::lock_guard<std::mutex> guard(gate->lock);
        gate->open = true;
    }
    gate->opened.notify_all();
    TBackgroundWork::WaitForAbandoned();
    QCOMPARE(TBackgroundWork::AbandonedRunning(), 0);
    QVERIFY(gate->ended);
    QCoreApplication::processEvents();
    QVERIFY(!gate->taskRan);
}

QTEST_MAIN(TestBackground)
#include "BackgroundTest.moc"
