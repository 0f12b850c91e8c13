// The IOSurface interface.
#pragma once
#include <IOSurface/IOSurfaceTypes.h>
#include <IOSurface/IOSurfaceRef.h>
#include <IOSurface/IOSurfaceMachPort.h>
