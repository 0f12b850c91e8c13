// ImageIO: image sources, destinations and their properties.
#pragma once

#include <ImageIO/CGImageDestination.h>
#include <ImageIO/CGImageProperties.h>
#include <ImageIO/CGImageSource.h>
