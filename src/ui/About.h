// The About dialog: name, version and two web links.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;
class TPlatform;

class TAboutFrm : public QDialog {
    Q_OBJECT
  public:
    TAboutFrm(TPlatform& Platform, QWidget* Owner);

    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr; // the maker's home page
    QLabel* Label4 = nullptr; // the community site
    QPushButton* Button1 = nullptr;

    void Button1Click();
    void Label3Click();
    void Label4Click();
    // Shared by both links: blue while the pointer moves over a link, black
    // once it has left.
    void Label4MouseMove(QLabel* Sender);
    void Label4MouseLeave(QLabel* Sender);

  protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

  private:
    TPlatform& platform_;
};
