// Lists what the native side answers, so a build without the real page still shows the
// bridge working.
(() => {
  const list = document.getElementById("answers");
  const show = (text) => {
    const item = document.createElement("li");
    item.textContent = text;
    list.appendChild(item);
  };
  const bridge = window.__PIXMOOR__;
  if (!bridge) {
    show("no bridge");
    return;
  }
  for (const command of ["get_system_info", "get_settings_path"]) {
    bridge.invoke(command, {}).then(
      (value) => show(`${command}: ${JSON.stringify(value)}`),
      (error) => show(`${command} failed: ${error}`),
    );
  }
})();
