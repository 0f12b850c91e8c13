// AppKit of the simulated window server: views, windows, screens, images,
// notifications.
#pragma once
#include <AppKit/NSImage.hpp>
#include <AppKit/NSNotificationCenter.hpp>
#include <AppKit/NSView.hpp>
#include <AppKit/NSWindow.hpp>
// The studio window's additions: application, panels, animation groups,
// weak windows and the workspace.
#include <AppKit/NSAnimationContext.hpp>
#include <AppKit/NSApplication.hpp>
#include <AppKit/NSPanel.hpp>
#include <AppKit/NSWeakWindow.hpp>
#include <AppKit/NSWorkspace.hpp>
