#pragma once
// Helpers of the desktop tests: the scripted message boxes and file dialogs, waiting for a
// condition while the event loop runs, finding a window's controls by their names, and the
// process-wide objects on a temporary run directory with a job runner of their own.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QWidget>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "core/platform/files.h"
#include "core/startup/app_globals.h"
#include "desktop/app/file_chooser.h"
#include "desktop/app/job_runner.h"
#include "desktop/app/prompts.h"
#include "desktop/app/remembered_login.h"
#include "desktop/shell/desktop_services.h"
#include "support/temp_dir.h"

namespace kelvari::desktop::testing {

struct PromptRecord {
    QString title;
    QString text;
    bool question = false;
};

// Records every message box; questions are answered from a script.
class ScriptedPrompts : public Prompts {
public:
    void Show(QWidget*, PromptKind kind, const QString& text) override {
        shown.push_back({Title(kind), text, false});
    }
    bool Ask(QWidget*, const QString& text) override {
        shown.push_back({QuestionTitle(), text, true});
        if (answers.empty()) {
            ADD_FAILURE() << "unexpected question: " << text.toStdString();
            return false;
        }
        bool answer = answers.front();
        answers.pop_front();
        return answer;
    }

    // Answered from `answers`; the check box is left as `optionAnswers` says (unchanged when
    // that is empty).
    bool AskWithOption(QWidget* parent, const QString& text, const QString&,
                       bool& checked) override {
        const bool answer = Ask(parent, text);
        if (!optionAnswers.empty()) {
            checked = optionAnswers.front();
            optionAnswers.pop_front();
        }
        return answer;
    }

    std::vector<PromptRecord> shown;
    std::deque<bool> answers;
    std::deque<bool> optionAnswers;
};

// Answers the file dialogs from a script: each call takes the next answer ("" = cancelled).
class ScriptedFiles : public FileChooser {
public:
    QString OpenFile(QWidget*, const QString& title, const QString& filter) override {
        return Next(title, filter);
    }
    QString SaveFile(QWidget*, const QString& title, const QString& filter,
                     const QString& proposedName, int type) override {
        proposedNames.push_back(proposedName);
        saveTypes.push_back(type);
        return Next(title, filter);
    }
    QString ChooseFolder(QWidget*, const QString& title) override { return Next(title, {}); }

    std::deque<QString> answers;
    std::vector<QString> titles;
    std::vector<QString> filters;
    std::vector<QString> proposedNames;
    std::vector<int> saveTypes;

private:
    QString Next(const QString& title, const QString& filter) {
        titles.push_back(title);
        filters.push_back(filter);
        if (answers.empty()) {
            ADD_FAILURE() << "unexpected file dialog: " << title.toStdString();
            return {};
        }
        QString answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

// Runs the event loop until the condition holds; false when it still does not after the time.
inline bool WaitFor(const std::function<bool()>& condition, int timeoutMs = 5000) {
    return QTest::qWaitFor(condition, timeoutMs);
}

template <typename T = QWidget>
T* Control(QWidget* window, const char* name) {
    return window->findChild<T*>(QString::fromUtf8(name));
}

// Shows the window and waits until it is the active one.
inline bool ShowActive(QWidget* window) {
    window->show();
    window->raise();
    window->activateWindow();
    return QTest::qWaitForWindowActive(window, 3000);
}

// The process-wide objects on a temporary run directory, with Config.ini at its path, a client
// that reaches no service, a job runner, scripted prompts and file dialogs, and the services
// made of them for the windows, with the remembered login. The runner is shut down (its jobs waited
// for) before the rest goes.
struct Globals {
    Globals() : globals(std::make_shared<startup::AppGlobals>()) {
        globals->config.Open(ConfigPath(), true);
        globals->log.Open(platform::JoinPath(dir.path(), "logs"));
        globals->credentials.Configure(dir.path(), nullptr);
        // Nothing answers here; tests that need the service point the client at it.
        globals->api.SetBaseUrl("http://127.0.0.1:9/v2");
    }
    ~Globals() { jobs.ShutDown(JobRunner::kShutDownBound); }
    std::string ConfigPath() const { return platform::JoinPath(dir.path(), "Config.ini"); }
    std::string ConfigFile() const { return kelvari::testing::ReadFileBytes(ConfigPath()); }
    startup::AppGlobals& operator*() const { return *globals; }
    startup::AppGlobals* operator->() const { return globals.get(); }
    AccountServices Account() { return AccountServicesOf(services); }

    kelvari::testing::TempDir dir;
    std::shared_ptr<startup::AppGlobals> globals;
    RememberedLoginStore remembered{globals->config, globals->credentials};
    ScriptedPrompts prompts;
    ScriptedFiles files;
    JobRunner jobs;
    DesktopServices services{*globals, prompts, files, jobs};
};

}  // namespace kelvari::desktop::testing
