/*
 * Builds a fixed-size dialog with two text labels, two link labels and an OK button that accepts
 * it. The links are ordinary labels, so the dialog installs itself as their event filter and turns
 * mouse events into colour changes and page openings through the platform object. The filter
 * passes each event on afterwards, so the labels' own handling still runs.
 */
#include "About.h"

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

#include "Artwork.h"
#include "Links.h"
#include "platform/Platform.h"

namespace {

void SetTextColour(QLabel* Label, const QColor& Colour) {
    QPalette palette = Label->palette();
    palette.setColor(QPalette::WindowText, Colour);
    Label->setPalette(palette);
}

} // namespace

TAboutFrm::TAboutFrm(TPlatform& Platform, QWidget* Owner)
    : QDialog(Owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint), platform_(Platform) {
    setObjectName(QStringLiteral("AboutFrm"));
    setWindowTitle(QStringLiteral("About"));
    setFont(FormFont(11));
    setFixedSize(304, 173);

    Label1 = new QLabel(QStringLiteral("Pelkran by Vostrel"), this);
    Label1->setFont(FormFont(13));
    Label1->setGeometry(56, 21, 200, 16);
    Label2 = new QLabel(QStringLiteral("version 1.0"), this);
    Label2->move(115, 43);
    Label2->adjustSize();
    Label3 = new QLabel(kHomePageUrl, this);
    Label3->move(100, 80);
    Label4 = new QLabel(kCommunityUrl, this);
    Label4->move(100, 99);
    // Without mouse tracking a label gets move events only while a button is held down, and
    // pointing at a link would not turn it blue.
    for (QLabel* link : {Label3, Label4}) {
        link->adjustSize();
        link->setCursor(Qt::PointingHandCursor);
        link->setMouseTracking(true);
        link->installEventFilter(this);
    }
    Button1 = new QPushButton(QStringLiteral("OK"), this);
    Button1->setGeometry(104, 128, 86, 25);
    connect(Button1, &QPushButton::clicked, this, &TAboutFrm::Button1Click);
}

void TAboutFrm::Button1Click() { accept(); }

void TAboutFrm::Label3Click() { platform_.OpenUrl(kHomePageUrl); }

void TAboutFrm::Label4Click() { platform_.OpenUrl(kCommunityUrl); }

void TAboutFrm::Label4MouseMove(QLabel* Sender) { SetTextColour(Sender, Qt::blue); }

void TAboutFrm::Label4MouseLeave(QLabel* Sender) { SetTextColour(Sender, Qt::black); }

bool TAboutFrm::eventFilter(QObject* Watched, QEvent* Event) {
    auto* link = qobject_cast<QLabel*>(Watched);
    // A watched object that is no label casts to null, which matches neither link, as both exist
    // before the first filter is installed.
    if (link != Label3 && link != Label4) return QDialog::eventFilter(Watched, Event);
    switch (Event->type()) {
    case QEvent::MouseMove:
        Label4MouseMove(link);
        break;
    case QEvent::Leave:
        Label4MouseLeave(link);
        break;
    case QEvent::MouseButtonRelease:
        // A click counts on release, with the left button and the pointer still over the label, so
        // dragging off a link before letting go opens nothing.
        if (static_cast<QMouseEvent*>(Event)->button() == Qt::LeftButton &&
            link->rect().contains(static_cast<QMouseEvent*>(Event)->position().toPoint())) {
            if (link == Label3)
                Label3Click();
            else
                Label4Click();
        }
        break;
    default:
        break;
    }
    return QDialog::eventFilter(Watched, Event);
}
