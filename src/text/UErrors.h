#pragma once

#include <QString>
#include <exception>

// The program's hard errors: exceptions carrying a German message that the
// main window shows in its message box.
class EKXError : public std::exception {
public:
    explicit EKXError(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}
    const QString &message() const noexcept { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

// Input/output failure with the operating system's error code.
class EInOutError : public EKXError {
public:
    EInOutError(int code, QString message) : EKXError(std::move(message)), m_code(code) {}
    int code() const noexcept { return m_code; }

private:
    int m_code;
};

// A file could not be created or written ("Datei %s kann nicht erstellt
// werden"); Reason() is why alone, for callers that name the file their way.
class EFCreateError : public EKXError {
public:
    explicit EFCreateError(QString message, QString reason = {})
        : EKXError(std::move(message)), m_reason(std::move(reason))
    {
    }
    const QString &Reason() const noexcept { return m_reason; }

private:
    QString m_reason;
};

// A file could not be opened.
class EFOpenError : public EKXError {
public:
    using EKXError::EKXError;
};
