#pragma once

#include "core/ErrorHandler.h"

#include <QObject>
#include <functional>
#include <type_traits>
#include <utility>

// Wraps a slot so that no exception leaves it. Qt's own libraries are built
// without exception tables: an exception thrown through their frames skips
// their clean-up, so a failure is handed to the error handler right at the
// slot's edge. Connect actions and widget signals through it:
//   connect(action, &QAction::triggered, guarded(this, &Window::doIt));
//   connect(box, &QComboBox::activated, guarded([this](int i) { pick(i); }));
// The callable gets the signal's arguments when it takes them all, else none.
template <typename F>
auto guarded(F f)
{
    return [f = std::move(f)](auto &&...args) mutable {
        try {
            if constexpr (std::is_invocable_v<F &, decltype(args)...>)
                std::invoke(f, std::forward<decltype(args)>(args)...);
            else
                std::invoke(f);
        } catch (...) {
            TErrorHandler::handleCurrentException(nullptr);
        }
    };
}

// The member-function form: the object is the sender named in the report.
template <typename T, typename M>
    requires std::is_member_function_pointer_v<M>
auto guarded(T *object, M method)
{
    return [object, method](auto &&...args) {
        try {
            if constexpr (std::is_invocable_v<M, T *, decltype(args)...>)
                std::invoke(method, object, std::forward<decltype(args)>(args)...);
            else
                std::invoke(method, object);
        } catch (...) {
            TErrorHandler::handleCurrentException(object);
        }
    };
}
