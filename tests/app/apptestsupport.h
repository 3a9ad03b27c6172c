// Shared helpers of the program's GUI tests.
#ifndef PARVEX_APPTESTSUPPORT_H
#define PARVEX_APPTESTSUPPORT_H

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

// A fresh user for one test: HOME, TMPDIR and XDG_RUNTIME_DIR point into a
// new temporary folder (under $PW_TEST_TMP when set) until the object dies,
// so Documents, Desktop and the temporary folder start empty.
class FreshUser {
public:
    FreshUser() : m_root(rootTemplate()) {
        m_root.setAutoRemove(true);
        if (!m_root.isValid()) {
            std::fprintf(stderr, "cannot create a temporary folder\n");
            std::abort();
        }
        QDir(m_root.path()).mkpath("home");
        QDir(m_root.path()).mkpath("tmp");
        QDir(m_root.path()).mkpath("runtime");
        QFile::setPermissions(m_root.path() + "/runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        save("HOME", home());
        save("TMPDIR", tmp());
        save("XDG_RUNTIME_DIR", m_root.path() + "/runtime");
        save("XDG_CONFIG_HOME", QString());
        save("XDG_DOCUMENTS_DIR", QString());
        save("XDG_DESKTOP_DIR", QString());
    }

    ~FreshUser() {
        for (const auto& entry : m_saved) {
            if (entry.second.isNull())
                qunsetenv(entry.first.constData());
            else
                qputenv(entry.first.constData(), entry.second);
        }
        QLocale::setDefault(QLocale::system());
    }

    FreshUser(const FreshUser&) = delete;
    FreshUser& operator=(const FreshUser&) = delete;

    QString home() const { return m_root.path() + "/home"; }
    QString tmp() const { return m_root.path() + "/tmp"; }
    QString dataFolder() const { return home() + "/Documents/Parvex factory/"; }
    QString configFile() const { return dataFolder() + "config/config.ini"; }
    QString desktop() const { return home() + "/Desktop"; }
    QString temporaryDataFolder() const { return tmp() + "/Parvex factory/"; }
    QString oldConfigFile() const { return temporaryDataFolder() + "config.ini"; }

private:
    static QString rootTemplate() {
        const QString base =
            qEnvironmentVariableIsSet("PW_TEST_TMP") ? qEnvironmentVariable("PW_TEST_TMP") : QDir::tempPath();
        QDir().mkpath(base);
        return base + "/parvex-app-XXXXXX";
    }

    void save(const char* name, const QString& value) {
        m_saved.append({QByteArray(name), qgetenv(name)});
        if (!qEnvironmentVariableIsSet(name)) m_saved.last().second = QByteArray();
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value.toLocal8Bit());
    }

    QTemporaryDir m_root;
    QList<QPair<QByteArray, QByteArray>> m_saved;
};

// Writes text to path, creating its folder.
inline bool writeTextFile(const QString& path, const QByteArray& text) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

// The named child of parent; aborts the test program when it is missing, so
// a renamed widget is reported rather than dereferenced.
template <typename T>
T* child(const QObject& parent, const char* name) {
    T* found = parent.findChild<T*>(QString::fromLatin1(name));
    if (!found) {
        std::fprintf(stderr, "widget %s not found\n", name);
        std::abort();
    }
    return found;
}

#endif
