#pragma once

#include <QString>
#include <exception>
#include <string>

namespace platform {

// Failures of the component layer. Every failure the program reports is one of
// these, so the error boxes can name the class and show the message.
class Exception : public std::exception {
  public:
    explicit Exception(QString message) : message_(std::move(message)) {}
    virtual QString className() const { return QStringLiteral("Exception"); }
    const QString& message() const { return message_; }
    const char* what() const noexcept override {
        what_ = message_.toStdString();
        return what_.c_str();
    }

  private:
    QString message_;
    mutable std::string what_;
};

#define PLATFORM_EXCEPTION(Name, Base)                                       \
    class Name : public Base {                                               \
      public:                                                                \
        using Base::Base;                                                    \
        QString className() const override { return QStringLiteral(#Name); } \
    }

// A failing status code from a hosted control or the system.
class EOleSysError : public Exception {
  public:
    EOleSysError(QString message, int errorCode)
        : Exception(std::move(message)), code_(errorCode) {}
    QString className() const override { return QStringLiteral("EOleSysError"); }
    int errorCode() const { return code_; }

  private:
    int code_;
};

// A failure for which the control supplied its own description.
class EOleException : public EOleSysError {
  public:
    using EOleSysError::EOleSysError;
    QString className() const override { return QStringLiteral("EOleException"); }
};

PLATFORM_EXCEPTION(EOleError, Exception);
PLATFORM_EXCEPTION(EIntfCastError, Exception);
PLATFORM_EXCEPTION(EOutOfResources, Exception);

}  // namespace platform
