// SPDX-License-Identifier: MIT
// Finding a window's designed controls by their object names.
#pragma once

#include <QLatin1String>
#include <QWidget>

// A missing control ends the test run: every later step would use it.
template<typename T> T *control(QWidget &window, const char *name)
{
    T *widget = window.findChild<T *>(QLatin1String(name));
    if (!widget)
        qFatal("no control %s", name);
    return widget;
}
