// The find bar above a window's list: what to look for, and a button that
// closes it. Typing starts the search once the keys rest (150 ms unless
// set); Escape in the bar or the button asks to close it.
#pragma once

#include <QWidget>

class QLineEdit;
class QTimer;
class QToolButton;

class TFindBar : public QWidget {
    Q_OBJECT
  public:
    explicit TFindBar(QWidget* Parent);

    QLineEdit* Edit = nullptr;
    QToolButton* CloseButton = nullptr;
    // Runs out when the typing has rested: the search starts.
    QTimer* Delay = nullptr;

    QString Text() const;
    // Shows the bar with the keyboard in it and its text selected; true
    // when it was hidden.
    bool Open();
    // Hides the bar; the keyboard, if it was in the bar, goes to FocusAfter.
    void Close(QWidget* FocusAfter);

  signals:
    // The text has rested for the delay (or the search is to be tried
    // again): the window searches for Text().
    void SearchRequested();
    // Escape in the bar or its close button.
    void CloseRequested();
};
