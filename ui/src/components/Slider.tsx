interface SliderProps {
  min: number;
  max: number;
  value: number;
  recommended: number;
  onValue: (value: number) => void;
}

// A whole-number slider showing its value, marked when it sits on the recommended one.
export function Slider({ min, max, value, recommended, onValue }: SliderProps) {
  return (
    <div class="slider-row">
      <input
        type="range"
        class="slider"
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
