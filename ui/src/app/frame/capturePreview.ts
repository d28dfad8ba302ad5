// The captured screen as its preview draws it: decoded off the page's
// thread, then scaled once to the pixels its box shows. Drawn at its full
// size, a 1920 x 1080 capture would be scaled down again at every repaint
// of the box (the spinner over it turns every frame, on the CPU), and its
// first drawing would hold the page up while the answer starts.

export interface Size {
  width: number;
  height: number;
}

/**
 * The pixels an image of `image`'s size takes, fitted whole into `box` (CSS
 * pixels at `scale` device pixels each): smaller when it must shrink, never
 * larger than it is (a small image is enlarged as it is drawn, as an image
 * element would).
 */
export function fittedSize(image: Size, box: Size, scale: number): Size {
  if (image.width <= 0 || image.height <= 0) return { width: 0, height: 0 };
  const shrink = Math.min(1, (box.width * scale) / image.width, (box.height * scale) / image.height);
  if (!(shrink > 0)) return { width: 0, height: 0 };
  return {
    width: Math.max(1, Math.round(image.width * shrink)),
    height: Math.max(1, Math.round(image.height * shrink)),
  };
}

/**
 * Draws the image at `src` into `canvas` at the size its box shows, and again
 * when the box changes size; the returned function stops it. Until the image
 * is decoded the canvas shows nothing; an image that cannot be decoded
 * leaves it so.
 */
export function drawPreview(canvas: HTMLCanvasElement, src: string): () => void {
  // A DOM without them (the unit tests') shows no preview.
  if (typeof ResizeObserver !== "function" || typeof createImageBitmap !== "function") return () => {};
  let stopped = false;
  let decoded = false;
  let drawing = false;
  let again = false;
  const image = new Image();
  image.decoding = "async";
  image.src = src;

  const draw = async () => {
    if (stopped || !decoded) return;
    if (drawing) {
      again = true;
      return;
    }
    const box = canvas.getBoundingClientRect();
    const size = fittedSize({ width: image.naturalWidth, height: image.naturalHeight }, box, window.devicePixelRatio || 1);
    if (size.width === 0 || (size.width === canvas.width && size.height === canvas.height)) return;
    drawing = true;
    try {
      const bitmap = await createImageBitmap(image, { resizeWidth: size.width, resizeHeight: size.height, resizeQuality: "high" });
      if (!stopped) {
        canvas.width = bitmap.width;
        canvas.height = bitmap.height;
        canvas.getContext("2d")?.drawImage(bitmap, 0, 0);
      }
      bitmap.close();
    } catch {
      // Not drawable: the preview stays empty.
    } finally {
      drawing = false;
    }
    if (again) {
      again = false;
      void draw();
    }
  };

  const resized = new ResizeObserver(() => void draw());
  resized.observe(canvas);
  image
    .decode()
    .then(() => {
      decoded = true;
      return draw();
    })
    .catch(() => {});
  return () => {
    stopped = true;
    resized.disconnect();
    image.removeAttribute("src");
  };
}
