// Start-up step of the viewer page: draws the MusicXML file at `address` and reports the outcome
// once on the console, prefixed with this page's report token, so that the program prints a PDF
// only of a score that has been drawn. The program replaces both string literals below (quotes
// included) with JSON-encoded literals of the file address and the token.
(function () {
  var address = "musicXmlSample.xml";
  var token = "ivcReportToken";
  var reported = false;
  function report(outcome) {
    if (reported) return;
    reported = true;
    console.log(token + " " + outcome);
  }
  window.addEventListener("error", function (event) {
    report("failed " + event.message);
  });
  try {
    var container = document.createElement("div");
    document.body.appendChild(container);
    var osmd = new opensheetmusicdisplay.OpenSheetMusicDisplay(container, {autoResize: false});
    osmd.setLogLevel("info");
    var request = new XMLHttpRequest();
    request.onreadystatechange = function () {
      if (request.readyState !== 4) return;
      if (!request.responseXML) {
        console.error("The MusicXML file could not be read: " + address);
        report("failed the MusicXML file could not be read");
        return;
      }
      osmd.load(request.responseXML).then(function () {
        osmd.render();
        report("drawn");
      }).catch(function (error) {
        console.error(String(error));
        report("failed " + error);
      });
    };
    request.open("GET", address, true);
    request.send();
  } catch (error) {
    console.error(String(error));
    report("failed " + error);
  }
})();
