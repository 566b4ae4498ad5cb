// Every failure the page tells the user about, in the words it shows.

// Beside the size-limit field.
export const wholeKbFieldText = "0 以上の整数で入力してください";
