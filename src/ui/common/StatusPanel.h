// SPDX-License-Identifier: GPL-3.0-or-later
// The status bar's one panel: as wide as the window lets it be, its text
// shortened in the middle where it does not fit, and shown whole in its
// tooltip.
#pragma once

#include <QWidget>

class TStatusPanel : public QWidget {
    Q_OBJECT
  public:
    explicit TStatusPanel(const QString& Text, QWidget* Parent = nullptr);

    // Shows Text, and tells of it.
    void setText(const QString& Text);
    QString text() const { return text_; }
    // The text as the panel's width lets it show.
    QString shownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* Event) override;

  signals:
    void textChanged(const QString& Text);

  private:
    QString text_;
};
