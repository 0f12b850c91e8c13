// AppKit of the simulated window server: views, windows, screens, images,
// notifications.
#pragma once
#include <AppKit/NSImage.hpp>
#include <AppKit/NSNotificationCenter.hpp>
#include <AppKit/NSView.hpp>
#include <AppKit/NSWindow.hpp>
