#pragma once

// A data module on a fresh database for the editor suites, and helpers that
// act in the editors' modal windows the way a user does.

#include "data/datamodule.h"
#include "data/userhooks.h"
#include "dialogs/questiondialog.h"
#include "evaluation/workflags.h"
#include "guitest.h"
#include "scratchdir.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

#include <memory>

struct Asked
{
    QString title;
    QString text;
    int kind = -1;
};

// Calls `act` with the first visible modal window of type T other than
// `except`; the test fails when none comes within the timeout.
template <typename T>
void whenShown(std::function<void(T *)> act, QWidget *except = nullptr, int timeoutMs = 5000,
               const std::source_location &armedAt = std::source_location::current())
{
    watchModalWindows(
        [except](QWidget *modal) -> QWidget * { return modal != except ? qobject_cast<T *>(modal) : nullptr; },
        [act](QWidget *found) { act(static_cast<T *>(found)); }, timeoutMs, ModalWindow::Expected, armedAt);
}

class EditorFixture
{
public:
    void setUp()
    {
        home = std::make_unique<ScratchDir>();
        qputenv("XDG_DATA_HOME", home->path().toUtf8());
        qputenv("TEMP", home->path().toUtf8());
        asked.clear();
        errors.clear();
        answers.clear();
        CoreUi::setHelp([](int) { return false; });
        // Questions of the core go through the question dialog, as in the program.
        CoreUi::setQuestion([](const QString &title, const QString &text, int kind, int helpTopic) {
            return showDialog(title, text, static_cast<unsigned char>(kind), helpTopic);
        });
        CoreUi::setErrorQuestion([this](const QString &, const QString &text, const std::exception *error) {
            errors << text + QStringLiteral(": ") + (error ? QString::fromUtf8(error->what()) : QString());
            return 7;
        });
        data = std::make_unique<Tdm>();
        dm = data.get();
        data->DataModuleCreate();
        // As the main window does: performed maintenance re-evaluates the works.
        WorkFlags::followPerformedMaintenance(*data);
    }
    void tearDown()
    {
        failUnseenModalWindows();
        data.reset();
        dm = nullptr;
        CoreUi::setHelp(nullptr);
        CoreUi::setQuestion(nullptr);
        CoreUi::setErrorQuestion(nullptr);
    }
    void exec(const QString &sql)
    {
        QSqlQuery q(data->db);
        if (!q.exec(sql))
            qFatal("%s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
    }
    QVariant scalar(const QString &sql)
    {
        QSqlQuery q(data->db);
        if (!q.exec(sql))
            qFatal("%s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
        return q.next() ? q.value(0) : QVariant();
    }
    void refreshAll()
    {
        for (TTable *t : {data->tNazvyUk, data->tZarizeni, data->tUkony, data->tProved, data->tProvoz})
            t->refresh();
    }
    // Answers every question dialog that comes, in order (true: "Ano"),
    // recording each; a dialog beyond the answers is closed as "No". A step
    // may ask or not: the tests check what was asked in `asked`.
    void answerQuestions(const QList<bool> &list)
    {
        answers = list;
        watchQuestions();
    }

    std::unique_ptr<ScratchDir> home;
    std::unique_ptr<Tdm> data;
    QList<Asked> asked;
    QStringList errors;

private:
    void watchQuestions()
    {
        watchModalWindows([](QWidget *modal) -> QWidget * { return qobject_cast<TfDialogy *>(modal); },
                          [this](QWidget *found) {
                              auto *d = static_cast<TfDialogy *>(found);
                              asked << Asked{d->windowTitle().trimmed(), d->memo->toPlainText(), -1};
                              const bool yes = !answers.isEmpty() && answers.takeFirst();
                              if (!answers.isEmpty())
                                  watchQuestions();
                              if (yes && d->btnYOK->isVisible())
                                  d->btnYOK->click();
                              else
                                  d->reject();
                          },
                          5000, ModalWindow::Optional, std::source_location::current());
    }
    QList<bool> answers;
};

// Types a text into a line edit as a user does, so that its length limit and
// its validator apply (keystrokes for plain ASCII, else one insertion).
inline void typeInto(QLineEdit *edit, const QString &text)
{
    edit->setFocus();
    edit->selectAll();
    edit->del();
    bool ascii = true;
    for (const QChar c : text)
        ascii = ascii && c.unicode() < 128;
    if (ascii)
        QTest::keyClicks(edit, text);
    else
        edit->insert(text);
}
