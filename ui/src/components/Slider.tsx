interface SliderProps {
  // The accessible name: the label shown before the slider.
  name: string;
  min: number;
  max: number;
  value: number;
  recommended: number;
  onValue: (value: number) => void;
}

// A whole-number slider showing its value, marked when it sits on the recommended one.
export function Slider({ name, min, max, value, recommended, onValue }: SliderProps) {
  // The filled part of the track is drawn by the style sheet from this share.
  const fill = `${((value - min) * 100) / (max - min)}%`;
  return (
    <div class="slider-row">
      <input
        type="range"
        class="slider"
        aria-label={name}
        style={{ "--fill": fill }}
        min={min}
        max={max}
        step={1}
        value={value}
        onInput={(e) => onValue(Number(e.currentTarget.value))}
      />
      <span class="slider-value">{value}</span>
      <span class="recommended">{value === recommended ? "（推奨）" : ""}</span>
    </div>
  );
}
