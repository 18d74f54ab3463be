// SPDX-License-Identifier: GPL-3.0-or-later
// The About dialog: name, version and two web links.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;
class TPlatform;

class AboutDialog : public QDialog {
    Q_OBJECT
  public:
    AboutDialog(TPlatform& Platform, QWidget* Owner);

    QLabel* nameLabel = nullptr;
    QLabel* versionLabel = nullptr;
    QLabel* homePageLink = nullptr;  // the maker's home page
    QLabel* communityLink = nullptr; // the community site
    QPushButton* okButton = nullptr;

    void openHomePage();
    void openCommunitySite();
    // Shared by both links: blue while the pointer moves over a link, black
    // once it has left.
    void highlightLink(QLabel* Sender);
    void unhighlightLink(QLabel* Sender);

  protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

  private:
    TPlatform& platform_;
};
