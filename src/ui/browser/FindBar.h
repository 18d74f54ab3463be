// SPDX-License-Identifier: GPL-3.0-or-later
// The find bar above a window's list: what to look for, a toggle (".*")
// that makes it a regular expression, a line that says what is wrong with
// a bad one, and a button that closes it. Typing starts the search once the keys rest (150 ms
// unless set); Escape in the bar or the button asks to close it.
#pragma once

#include <functional>

#include <QWidget>

#include "FileSearch.h"

class QLabel;
class QLineEdit;
class QTimer;
class QToolButton;
class QTreeView;

class TFindBar : public QWidget {
    Q_OBJECT
  public:
    explicit TFindBar(QWidget* Parent);

    QLineEdit* Edit = nullptr;
    QToolButton* CloseButton = nullptr;
    // Checked: the text is an ECMAScript-like regular expression (Perl
    // syntax as Qt reads it), searched in each path, ignoring case.
    QToolButton* RegexButton = nullptr;
    // Why the regular expression cannot be used; hidden when it can.
    QLabel* Message = nullptr;
    // Runs out when the typing has rested: the search starts.
    QTimer* Delay = nullptr;

    QString Text() const;
    TSearchQuery Query() const;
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

// What a window's find bar does, whatever the window searches: the search
// follows the bar's text (waiting while the window is busy), and the list
// switches between the selected folder's files and the files found, which
// show their folder beside their name. The window says how it searches
// and how it lists.
class TFindControl : public QObject {
    Q_OBJECT
  public:
    struct THooks {
        // The window holds its list for something else: a search, or its
        // result, waits until it is free.
        std::function<bool()> Busy;
        // Starts a search for the text (a search under way is abandoned);
        // Stop abandons it, and no result comes after.
        std::function<void(const TSearchQuery& Query)> Search;
        std::function<void()> Stop;
        // The list the keyboard goes to when the bar closes.
        std::function<QTreeView*()> List;
        // The results go: the list empties and loses its folder column.
        std::function<void()> DropResults;
        // Lists the selected folder's files.
        std::function<void()> ListFolder;
    };
    TFindControl(QWidget* BarParent, THooks Hooks, QObject* Owner);
    // The control of Window's find bar (made in BarParent), searching by
    // Search (its Request and Stop); the window is busy by its busy(), its
    // list is its fileList, and its findBar, findEdit and findCloseButton
    // are set to the bar's.
    template <class TWindow, class TSearch>
    static TFindControl* For(TWindow& Window, TSearch& Search, QWidget* BarParent,
                             std::function<void()> DropResults, std::function<void()> ListFolder) {
        auto* control = new TFindControl(
            BarParent,
            {[&Window] { return Window.busy(); },
             [&Search](const TSearchQuery& Query) { Search.Request(Query); },
             [&Search] { Search.Stop(); }, [&Window]() -> QTreeView* { return Window.fileList; },
             std::move(DropResults), std::move(ListFolder)},
            &Window);
        Window.findBar = control->Bar;
        Window.findEdit = control->Bar->Edit;
        Window.findCloseButton = control->Bar->CloseButton;
        return control;
    }

    TFindBar* Bar = nullptr;
    // Runs before each search starts, if set.
    std::function<void()> BeforeSearch;

    // True while the list shows search results.
    bool ShowingResults() const { return showingResults_; }
    // "Find...": shows the bar with the keyboard in it; when it was hidden
    // and still holds a text, searches for it again.
    void Open();
    // Escape or the bar's button: ends the search; the list shows the
    // selected folder again.
    void Close();
    // Ends the search: no result comes any more, the bar hides and the
    // results go (the list is left empty).
    void End();
    // Starts the search for the bar's text; an empty text lists the
    // selected folder again.
    void SearchNow();
    // A search's result has come: true when the window is to show it now,
    // with Model's folder column (at Column) shown beside the name. False
    // when the bar has closed meanwhile, or when the window is busy (the
    // search runs again once it is free).
    template <class TModel> bool TakeResult(TModel& Model, int Column) {
        if (!takeResult()) return false;
        if (!Model.ShowsFolder()) {
            Model.SetShowFolder(true);
            placeFolderColumn(Column, TModel::FolderColumn.Width);
        }
        showingResults_ = true;
        return true;
    }

  private:
    bool takeResult();
    void placeFolderColumn(int Column, int Width);
    void dropResults();

    THooks hooks_;
    bool showingResults_ = false;
};
