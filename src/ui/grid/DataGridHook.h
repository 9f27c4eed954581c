#pragma once

// TGridHook: a handler the grid calls and waits for because it answers
// through its reference parameters (a veto, a changed key or text, painting
// on the grid's painter). It is registered with a context object, as a Qt
// connection is, and is not called once that object is gone, so a handler
// cannot outlive the window that set it. A hook holds one handler: setting
// it again replaces the last one.

#include <QObject>
#include <QPointer>

#include <functional>
#include <utility>

template <typename Signature>
class TGridHook;

template <typename... Args>
class TGridHook<void(Args...)> {
public:
    using THandler = std::function<void(Args...)>;

    // The handler runs while context lives; no context means no handler.
    void Set(QObject *context, THandler handler)
    {
        m_context = context;
        m_handler = context ? std::move(handler) : THandler();
    }

    // A member function of the context, like a slot.
    template <typename T>
    void Set(T *context, void (T::*method)(Args...))
    {
        Set(context, [context, method](Args... args) { (context->*method)(std::forward<Args>(args)...); });
    }

    void Clear()
    {
        m_context.clear();
        m_handler = nullptr;
    }

    explicit operator bool() const { return m_handler && !m_context.isNull(); }

    // Without a live handler the reference parameters keep the grid's own
    // values, so the grid goes on as if nobody had answered.
    void operator()(Args... args) const
    {
        if (*this)
            m_handler(std::forward<Args>(args)...);
    }

private:
    QPointer<QObject> m_context;
    THandler m_handler;
};
