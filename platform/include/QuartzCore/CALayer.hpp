// The layer model: geometry, appearance, contents, masks, sublayers and the
// animations added to a layer. Layers are touched on the main thread only
// (the model is unlocked), except for a Metal layer's drawables and the
// contents, which the window server copies from any thread.
#pragma once
#include <CoreGraphics/CGColor.h>
#include <CoreGraphics/CGGeometry.h>
#include <CoreGraphics/CGPath.h>
#include <Foundation/Foundation.hpp>
#include <IOSurface/IOSurfaceRef.h>
#include <QuartzCore/CAAnimation.hpp>
#include <QuartzCore/CATransform3D.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace NS {
class Image;
}

namespace CA {

inline constexpr const char* kGravityResize = "resize";
inline constexpr const char* kContentsFormatRGBA8Uint = "RGBA8";
inline constexpr const char* kFillRuleNonZero = "non-zero";
inline constexpr const char* kFillRuleEvenOdd = "even-odd";

class Layer : public NS::Referencing<Layer> {
 public:
  static Layer* create();  // one reference for the caller
  virtual const char* className() const { return "CALayer"; }

  CGRect bounds() const { return bounds_; }
  void setBounds(CGRect b) { bounds_ = b; }
  CGPoint position() const { return position_; }
  void setPosition(CGPoint p) { position_ = p; }
  CGPoint anchorPoint() const { return anchor_; }
  void setAnchorPoint(CGPoint a) { anchor_ = a; }
  // The frame in the superlayer's coordinates, from bounds, position and
  // anchor point (the transform is not applied).
  CGRect frame() const;
  void setFrame(CGRect frame);

  float opacity() const { return opacity_; }
  void setOpacity(float o) { opacity_ = o; }
  bool isHidden() const { return hidden_; }
  void setHidden(bool h) { hidden_ = h; }
  bool isOpaque() const { return opaque_; }
  void setOpaque(bool o) { opaque_ = o; }
  bool masksToBounds() const { return masksToBounds_; }
  void setMasksToBounds(bool m) { masksToBounds_ = m; }
  CGColorRef backgroundColor() const { return background_; }
  void setBackgroundColor(CGColorRef color);
  CGColorRef borderColor() const { return border_; }
  void setBorderColor(CGColorRef color);
  CGFloat borderWidth() const { return borderWidth_; }
  void setBorderWidth(CGFloat w) { borderWidth_ = w; }

  // Contents: nothing, a decoded picture or an IOSurface (each retained).
  // Set on the main thread; the window server reads them from any thread
  // through the copies below.
  NS::Image* contentsImage() const { return contentsImage_; }
  IOSurfaceRef contentsSurface() const { return contentsSurface_; }
  // The contents picture retained for the caller, or null.
  NS::Image* copyContentsImage() const;
  // The contents surface retained and counted in use (IOSurfaceIsInUse) for
  // the caller, who ends both (IOSurfaceDecrementUseCount, CFRelease); null
  // without one. While in use its owner does not rewrite it.
  IOSurfaceRef copyContentsSurfaceInUse() const;
  void setContents(NS::Image* image);
  void setContents(IOSurfaceRef surface);
  void clearContents();
  const std::string& contentsGravity() const { return gravity_; }
  void setContentsGravity(const char* g) { gravity_ = g ? g : ""; }
  CGFloat contentsScale() const { return contentsScale_; }
  void setContentsScale(CGFloat s) { contentsScale_ = s; }
  const std::string& contentsFormat() const { return contentsFormat_; }
  // Whether the contents surface holds its bottom row first (as OpenGL
  // draws); the window server shows such contents upright.
  virtual bool contentsAreFlipped() const { return false; }
  void setContentsFormat(const char* f) { contentsFormat_ = f ? f : ""; }

  CATransform3D transform() const { return transform_; }
  void setTransform(const CATransform3D& t) { transform_ = t; }
  CGAffineTransform affineTransform() const { return CATransform3DGetAffineTransform(transform_); }
  void setAffineTransform(CGAffineTransform t) { transform_ = CATransform3DMakeAffineTransform(t); }
  unsigned autoresizingMask() const { return autoresizingMask_; }
  void setAutoresizingMask(unsigned m) { autoresizingMask_ = m; }

  // The mask's alpha (for a shape layer: its filled path) limits what this
  // layer shows. The layer keeps a reference.
  Layer* mask() const { return mask_; }
  void setMask(Layer* mask);

  Layer* superlayer() const { return superlayer_; }
  const std::vector<Layer*>& sublayers() const { return sublayers_; }
  void addSublayer(Layer* layer);
  void removeFromSuperlayer();

  // Keeps a copy under `key`, replacing an earlier animation with that key;
  // a removed-on-completion animation leaves the layer when its time is up.
  void addAnimation(const Animation* animation, const char* key);
  Animation* animationForKey(const char* key) const;
  std::vector<std::string> animationKeys() const;
  void removeAnimationForKey(const char* key);
  void removeAllAnimations();

 protected:
  Layer() = default;
  ~Layer() override;

 private:
  void dropAnimationIfSame(const std::string& key, const Animation* animation);
  void clearContentsLocked();

  CGRect bounds_{};
  CGPoint position_{};
  CGPoint anchor_{0.5, 0.5};
  float opacity_ = 1;
  bool hidden_ = false;
  bool opaque_ = false;
  bool masksToBounds_ = false;
  CGColorRef background_ = nullptr;
  CGColorRef border_ = nullptr;
  CGFloat borderWidth_ = 0;
  mutable std::mutex contentsMutex_;  // guards the two contents against the window server's reads
  NS::Image* contentsImage_ = nullptr;
  IOSurfaceRef contentsSurface_ = nullptr;
  std::string gravity_ = kGravityResize;
  CGFloat contentsScale_ = 1;
  std::string contentsFormat_;
  CATransform3D transform_ = CATransform3DIdentity;
  unsigned autoresizingMask_ = 0;
  Layer* mask_ = nullptr;
  Layer* superlayer_ = nullptr;
  std::vector<Layer*> sublayers_;  // retained
  std::vector<std::pair<std::string, Animation*>> animations_;  // retained
};

class ShapeLayer : public Layer {
 public:
  static ShapeLayer* create();  // one reference for the caller
  const char* className() const override { return "CAShapeLayer"; }
  CGPathRef path() const { return path_; }
  void setPath(CGPathRef path);
  const std::string& fillRule() const { return fillRule_; }
  void setFillRule(const char* rule) { fillRule_ = rule ? rule : kFillRuleNonZero; }

 protected:
  ShapeLayer() = default;
  ~ShapeLayer() override;

 private:
  CGPathRef path_ = nullptr;
  std::string fillRule_ = kFillRuleNonZero;
};

}  // namespace CA
