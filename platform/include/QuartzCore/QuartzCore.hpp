// Core Animation: layers, shape and Metal layers, animations, transactions.
#pragma once
#include <QuartzCore/CAAnimation.hpp>
#include <QuartzCore/CALayer.hpp>
#include <QuartzCore/CAMetalLayer.hpp>
#include <QuartzCore/CATransform3D.h>
